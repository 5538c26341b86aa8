#pragma once
// Asking a server for its build information: one connection of its own, one
// Info subrequest, one answer.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

#include "wire/info/info.hpp"

namespace skarvelons::net::info::request {

// The largest Info answer read.
inline constexpr std::uint32_t MAX_ANSWER_BYTES = 65536;

// The server's record, or why not: a connect failure's text as it is, else
// the protocol error's text.
asio::awaitable<std::expected<wire::info::Info, std::string>> request(std::string host, std::uint16_t port);

}  // namespace skarvelons::net::info::request
