#pragma once
// A game server as a server process runs it: the game and the sending end of
// the channel through which the endpoint hands it new connections.

#include <expected>
#include <string>
#include <string_view>
#include <utility>

#include "net/connection_listener/networked.hpp"
#include "rules/config/config.hpp"
#include "rules/server.hpp"
#include "utils/arc_str.hpp"

namespace skarvelons::net::server {

using MadeGame = std::pair<rules::Server, net::connection_listener::ConnectionSender>;

// Builds the game from its configuration with a networked listener; the
// game's construction error is returned unchanged.
std::expected<MadeGame, std::string> make_game(rules::config::Config config, std::string_view path, bool sanity_checks);

// The `make_game` argument of `GameServer::try_new`.
inline auto game_maker(bool sanity_checks) {
    return [sanity_checks](rules::config::Config config, const skarvelons::utils::ArcStr& path) {
        return make_game(std::move(config), path.view(), sanity_checks);
    };
}

}  // namespace skarvelons::net::server
