/*
 * Builds the rules server from a configuration and gives it a networked connection listener,
 * returning the game with that listener's sender, through which connections reach the game.
 */
#include "net/server/make_game.hpp"

#include <memory>

namespace skarvelons::net::server {

std::expected<MadeGame, std::string> make_game(rules::config::Config config, std::string_view path, bool sanity_checks) {
    auto server = rules::Server::try_new(std::move(config), std::filesystem::path(path), sanity_checks);
    if (!server) return std::unexpected(std::move(server.error()));
    auto [listener, sender] = net::connection_listener::NetworkedConnectionListener::create();
    server->listener = std::make_unique<net::connection_listener::NetworkedConnectionListener>(std::move(listener));
    return MadeGame{std::move(*server), std::move(sender)};
}

}  // namespace skarvelons::net::server
