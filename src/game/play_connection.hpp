#pragma once
// The ways into a match of the `play` command: the in-process game and the
// connection to a server. Each gives the match state's payload (the join
// result) or an error text.

#include <asio/awaitable.hpp>

#include <cstdint>
#include <expected>
#include <string>

#include "game/state.hpp"
#include "net/klev/init/play_request.hpp"
#include "net/quic/endpoint.hpp"

namespace skarvelons::game {

std::expected<Payload, std::string> connect_singleplayer(net::PlayRequest request, bool sanity_checks);

asio::awaitable<std::expected<Payload, std::string>> connect_multiplayer(
    std::string host, std::uint16_t port, net::PlayRequest request,
    std::expected<net::quic::Endpoint, std::string> endpoint, bool sanity_checks);

}  // namespace skarvelons::game
