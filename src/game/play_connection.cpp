#include "game/play_connection.hpp"

namespace skarvelons::game {

// The client's side of a match is not part of this build yet.

std::expected<Payload, std::string> connect_singleplayer(net::PlayRequest, bool) {
    return std::unexpected(std::string("singleplayer is not available in this build"));
}

asio::awaitable<std::expected<Payload, std::string>> connect_multiplayer(
    std::string, std::uint16_t, net::PlayRequest, std::expected<net::quic::Endpoint, std::string> endpoint,
    bool) {
    if (!endpoint) co_return std::unexpected(endpoint.error());
    co_return std::unexpected(std::string("the client is not available in this build"));
}

}  // namespace skarvelons::game
