#pragma once
// Joining a game server over QUIC: connect, the Play handshake, the two
// streams and their tasks, and the first message, all within one time limit.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>

#include "net/client/client.hpp"
#include "net/quic/endpoint.hpp"

namespace skarvelons::net::client {

// The client's shared endpoint (or why there is none), the host and port of
// the server, and the request. After `limit` without a first message the
// attempt is dropped with "connection timed out". Other errors are the
// connect error, the protocol error of the handshake, or the first error of
// the connection's tasks.
asio::awaitable<std::expected<JoinedMatch, std::string>> multiplayer(
    std::expected<quic::Endpoint, std::string> endpoint, std::string host, std::uint16_t port,
    wire::PlayRequest request, bool sanity_checks, std::chrono::milliseconds limit = JOIN_TIME_LIMIT);

}  // namespace skarvelons::net::client
