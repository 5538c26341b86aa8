#pragma once
// The ways into a match of the `play` command: the in-process game and the
// connection to a server. Each gives the match state's payload (the join
// result) or an error text.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

#include "client/shell/state.hpp"
#include "net/quic/endpoint.hpp"
#include "wire/klev/init/play_request.hpp"

namespace skarvelons::client::shell {

std::expected<Payload, std::string> connect_singleplayer(wire::PlayRequest request, bool sanity_checks);

asio::awaitable<std::expected<Payload, std::string>> connect_multiplayer(
    std::string host, std::uint16_t port, wire::PlayRequest request,
    std::expected<net::quic::Endpoint, std::string> endpoint, bool sanity_checks);

}  // namespace skarvelons::client::shell
