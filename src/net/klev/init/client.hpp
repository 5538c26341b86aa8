#pragma once
// The client half of the handshake: one request with exactly one
// subrequest, then the server's answer, checked against what was sent.

#include <asio/awaitable.hpp>

#include <array>
#include <cstdint>
#include <expected>
#include <string>

#include "net/klev/init/io.hpp"
#include "wire/klev/error.hpp"
#include "wire/klev/init/request.hpp"
#include "wire/klev/init/response.hpp"

namespace skarvelons::net::klev::init {

// "invalid magic number, got [75, 108, 101, 119]"
std::string invalid_magic_text(const std::array<std::uint8_t, 4>& got);

// Writes and flushes the request, then reads the answer. Success: the
// stream now carries the kind's own traffic. A failure status is Response
// with the failure's text; a contradicting or malformed answer InvalidData.
asio::awaitable<std::expected<void, wire::klev::Error>> client_exchange(Reader& reader, Writer& writer, wire::klev::init::Request request);

// Reads one response (after the request was sent): the raw response, or
// the stream's error, InvalidData for a wrong magic; a status beyond 7 is
// returned with nothing after it read.
asio::awaitable<std::expected<wire::klev::init::RawResponse, wire::klev::Error>> read_response(Reader& reader);

}  // namespace skarvelons::net::klev::init
