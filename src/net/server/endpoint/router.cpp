/*
 * Parses game-server entries, passes admin texts to a game, and keeps the router's map of games by
 * id. Lookups for a Play request fall back to the "default" entry, and routing checks the client's
 * address class against that game's joinability. Discovery reads copy each game's details out.
 * Every public change to the map wakes the change notification, while take and insert change it
 * silently, so that a caller can chain them and notify once.
 */
#include "net/server/endpoint/router.hpp"

#include "net/discovery/discovery.hpp"

namespace skarvelons::net::server::endpoint::router {

std::expected<RouterEntry, std::string> RouterEntry::try_new(std::string_view text) {
    std::string_view id = DEFAULT_GAME_ID;
    std::string_view path = text;
    // Only the first colon splits: "arena:maps/a.toml" gives id "arena" and path "maps/a.toml",
    // "x:c:/a" gives id "x" and path "c:/a", and "maps/a.toml" gives id "default".
    if (const auto colon = text.find(':'); colon != std::string_view::npos) {
        id = text.substr(0, colon);
        path = text.substr(colon + 1);
    }
    auto game_id = GameId::try_new(id);
    if (!game_id) return std::unexpected("invalid game id: " + game_id.error());
    return RouterEntry{.path = skarvelons::utils::ArcStr(path), .game_id = std::move(*game_id)};
}

std::expected<void, std::string> GameServer::send_admin_message(ServerMessage message) const {
    auto sent = admin_.try_send(std::move(message));
    // A closed channel means the game has ended: nobody to tell.
    if (!sent && sent.error() == skarvelons::net::runtime::channel::TrySendError::Full) {
        return std::unexpected(std::string("failed sending admin message to at least one server: sender is full"));
    }
    return {};
}

void Router::notify_changed() const {
    // changed_ may be null, and then nothing is woken.
    if (changed_) changed_->notify_waiters();
}

std::expected<void, std::string> Router::add_game_server(GameId id, GameServer server) {
    // On a duplicate id the game passed by value is destroyed when the call returns, which ends
    // that game.
    if (game_servers_.contains(id.view())) {
        return std::unexpected("game server with id \"" + std::string(id.view()) + "\" already exists");
    }
    game_servers_.emplace(std::move(id), std::move(server));
    notify_changed();
    return {};
}

const GameServer* Router::find(std::string_view id) const {
    const auto it = game_servers_.find(id);
    return it == game_servers_.end() ? nullptr : &it->second;
}

GameServer* Router::find(std::string_view id) {
    const auto it = game_servers_.find(id);
    return it == game_servers_.end() ? nullptr : &it->second;
}

const GameServer* Router::find_or_default(std::string_view id) const {
    // An unknown id yields the "default" entry when there is one, and null otherwise.
    if (const GameServer* found = find(id)) return found;
    return find(DEFAULT_GAME_ID);
}

std::expected<ConnectionSender, std::string> Router::route_play(std::string_view id,
                                                                net::address::AddressClass client) const {
    const GameServer* game = find_or_default(id);
    if (!game) return std::unexpected(std::string("no server matches game id"));
    // The check applies to whichever game was found, including "default", and the address class is
    // passed as its underlying byte.
    if (!wire::privacy::admits_class(game->privacy().joinability, static_cast<std::uint8_t>(client))) {
        return std::unexpected(std::string("access denied"));
    }
    // The caller gets its own copy of the sender, so it can send after the router's lock is
    // released.
    return game->connections();
}

std::vector<discovery::ListedGame> Router::listed_games() const {
    std::vector<discovery::ListedGame> games;
    games.reserve(game_servers_.size());
    for (const auto& [id, game] : game_servers_) {
        discovery::ListedGame listed;
        listed.game_id = id;
        listed.name = game.name();
        listed.desc = game.desc();
        listed.discoverability = game.privacy().discoverability;
        listed.joinability = game.privacy().joinability;
        listed.player_count = game.player_count();
        listed.spectator_count = game.spectator_count();
        listed.max_clients = game.max_clients();
        games.push_back(std::move(listed));
    }
    return games;
}

std::optional<GameServer> Router::remove(std::string_view id) {
    auto removed = take(id);
    if (removed) notify_changed();
    return removed;
}

std::expected<void, Router::RenameError> Router::rename(const GameId& old_id, const GameId& new_id) {
    // Equal is checked before any lookup, so renaming a missing id to itself reports Equal rather
    // than Missing.
    if (old_id == new_id) return std::unexpected(RenameError::Equal);
    auto old_it = game_servers_.find(old_id.view());
    if (old_it == game_servers_.end()) return std::unexpected(RenameError::Missing);
    if (game_servers_.contains(new_id.view())) return std::unexpected(RenameError::Taken);
    // Extracting the node and reinserting it under the new key keeps the GameServer in its node
    // without moving it.
    auto node = game_servers_.extract(old_it);
    node.key() = new_id;
    game_servers_.insert(std::move(node));
    notify_changed();
    return {};
}

bool Router::set_privacy(std::string_view id, wire::privacy::PrivacyConfig privacy) {
    GameServer* game = find(id);
    if (!game) return false;
    game->set_privacy(privacy);
    notify_changed();
    return true;
}

void Router::clear() {
    Map dropped;
    // The games are swapped into a local map first, so game_servers_ is already empty while each
    // game is destroyed.
    dropped.swap(game_servers_);
    dropped.clear();
    notify_changed();
}

std::optional<GameServer> Router::take(std::string_view id) {
    auto it = game_servers_.find(id);
    if (it == game_servers_.end()) return std::nullopt;
    // The game is moved out before its entry is erased, so the caller receives the only handle.
    GameServer game = std::move(it->second);
    game_servers_.erase(it);
    return game;
}

bool Router::insert(GameId id, GameServer server) {
    // When the id is taken, try_emplace does not use the server, and the by-value parameter is
    // destroyed on return, ending that game.
    return game_servers_.try_emplace(std::move(id), std::move(server)).second;
}

void Router::write_server_status(std::string& out, const GameServer& server) {
    out += "   path = ";
    out += server.path().view();
    out += "\n   ";
    // The client summary comes from DiscoveryServer's own formatting of the counts and the cap, so
    // it reads the same as discovery's text.
    out += discovery::DiscoveryServer::format_players_with(server.player_count(), server.spectator_count(),
                                                           server.max_clients());
    out += "\n   privacy = ";
    out += server.privacy().to_string();
    out += '\n';
}

}  // namespace skarvelons::net::server::endpoint::router
