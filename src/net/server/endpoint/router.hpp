#pragma once
// The games of one server process by game id, and the handle of each running
// game. The process keeps the router behind a read-write lock: request
// answers read it, the console and the endpoint's close write it. Every change
// (adds, removals, renames, privacy, shut-down) wakes the router's change
// notification, which the games also wake when their client counts change.

#include <asio/any_io_executor.hpp>

#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/discovery/listing.hpp"
#include "net/runtime/channel.hpp"
#include "net/runtime/notify.hpp"
#include "net/server/game_loop.hpp"
#include "rules/config/config.hpp"
#include "utils/arc_str.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"
#include "wire/connection_listener/incoming.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server::endpoint::router {

using GameId = skarvelons::utils::max_len::MaxLenArcStr<64>;
// The game that takes the Play requests whose game id matches no entry.
inline constexpr std::string_view DEFAULT_GAME_ID = "default";

inline constexpr std::size_t CONNECTION_CHANNEL_CAPACITY = 256;
using ConnectionSender = skarvelons::net::runtime::channel::Sender<wire::connection_listener::Incoming>;
using ConnectionReceiver = skarvelons::net::runtime::channel::Receiver<wire::connection_listener::Incoming>;

// A game server as the command line and the console name it:
// "[<game id>:]<configuration path>".
struct RouterEntry {
    skarvelons::utils::ArcStr path;
    GameId game_id;

    // Split at the first colon: game id before, path after; without a colon
    // the whole text is the path and the game id is "default". Fails with
    // "invalid game id: string too long" for an id over 64 bytes.
    static std::expected<RouterEntry, std::string> try_new(std::string_view text);
};

// What a game server is listed and limited by, taken from its configuration.
struct GameDetails {
    skarvelons::utils::ArcStr path;
    skarvelons::utils::max_len::MaxLenArcStr<64> name;
    skarvelons::utils::max_len::MaxLenArcStr<512> desc;
    std::optional<skarvelons::utils::NonZeroU64> max_clients;  // none: no limit
    wire::privacy::PrivacyConfig privacy;
};

// The handle of one running game. Dropping it ends the game: its task stops
// at the first tick after the last connection sender is gone, and closes the
// game's clients. Not copyable, so that the router holds the only handle.
class GameServer {
public:
    // Starts the game's task on the executor's runtime and returns its handle.
    // `connections` is the sending end of the channel whose receiver the game
    // polls for new connections.
    template <TickedGame G>
    static GameServer launch(const asio::any_io_executor& executor, G game, ConnectionSender connections,
                             GameDetails details, std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify) {
        auto [admin, admin_rx] = skarvelons::net::runtime::channel::bounded<ServerMessage>(ADMIN_CHANNEL_CAPACITY);
        auto counts = std::make_shared<ClientCounts>();
        spawn_game(executor, std::move(game), std::move(admin_rx),
                   ClientCountNotify{.counts = counts, .notify = std::move(notify)});
        return GameServer(std::move(connections), std::move(admin), std::move(counts), std::move(details));
    }

    // Builds a game from its loaded configuration and starts it. `make_game`
    // takes the configuration and its path and returns the game with the
    // sending end of the game's connection channel (whose receiver the game
    // polls), or the game's construction error, which is returned unchanged.
    template <class Make>
    static std::expected<GameServer, std::string> try_new(const asio::any_io_executor& executor,
                                                          rules::config::Config config, skarvelons::utils::ArcStr path,
                                                          wire::privacy::PrivacyConfig privacy,
                                                          std::shared_ptr<skarvelons::net::runtime::notify::Notify> notify,
                                                          Make&& make_game) {
        GameDetails details;
        details.name = config.discovery.name;
        details.desc = config.discovery.desc;
        details.max_clients = config.max_clients;
        details.privacy = privacy;
        details.path = path;
        auto made = make_game(std::move(config), path);
        if (!made) return std::unexpected(std::move(made.error()));
        auto& [game, connections] = *made;
        return launch(executor, std::move(game), std::move(connections), std::move(details), std::move(notify));
    }

    // A handle over channels and counters made by the caller (a game that
    // runs elsewhere, or none at all in tests).
    GameServer(ConnectionSender connections, AdminSender admin, std::shared_ptr<ClientCounts> counts,
               GameDetails details)
        : connections_(std::move(connections)), admin_(std::move(admin)), counts_(std::move(counts)),
          details_(std::move(details)) {}

    GameServer(GameServer&&) noexcept = default;
    GameServer& operator=(GameServer&&) noexcept = default;
    GameServer(const GameServer&) = delete;
    GameServer& operator=(const GameServer&) = delete;

    // Copied by the endpoint under the read lock to pass a connection on.
    const ConnectionSender& connections() const { return connections_; }
    const skarvelons::utils::ArcStr& path() const { return details_.path; }
    const skarvelons::utils::max_len::MaxLenArcStr<64>& name() const { return details_.name; }
    const skarvelons::utils::max_len::MaxLenArcStr<512>& desc() const { return details_.desc; }
    std::optional<skarvelons::utils::NonZeroU64> max_clients() const { return details_.max_clients; }
    const wire::privacy::PrivacyConfig& privacy() const { return details_.privacy; }
    void set_privacy(wire::privacy::PrivacyConfig privacy) { details_.privacy = privacy; }

    // The counts the game last published (two loads: they may come from
    // adjacent ticks).
    std::size_t player_count() const { return counts_->players.load(); }
    std::size_t spectator_count() const { return counts_->spectators.load(); }

    // Queues an admin text without waiting. A game that has ended takes it
    // silently; a full channel refuses it with "failed sending admin message
    // to at least one server: sender is full".
    std::expected<void, std::string> send_admin_message(ServerMessage message) const;

private:
    ConnectionSender connections_;
    AdminSender admin_;
    std::shared_ptr<ClientCounts> counts_;
    GameDetails details_;
};

// Game ids in byte order, looked up by any text.
struct IdLess {
    using is_transparent = void;
    bool operator()(std::string_view a, std::string_view b) const { return a < b; }
};

class Router {
public:
    using Map = std::map<GameId, GameServer, IdLess>;

    explicit Router(std::shared_ptr<skarvelons::net::runtime::notify::Notify> changed, std::uint16_t port = 0)
        : changed_(std::move(changed)), port_(port) {}

    const Map& game_servers() const { return game_servers_; }
    bool empty() const { return game_servers_.empty(); }
    // The port every game of this process is reached on.
    std::uint16_t port() const { return port_; }
    // After a bind to port 0: the port the system chose.
    void set_port(std::uint16_t port) { port_ = port; }
    const std::shared_ptr<skarvelons::net::runtime::notify::Notify>& changed() const { return changed_; }
    // Wakes every waiter of the change notification.
    void notify_changed() const;

    // Fails, dropping the given game, with "game server with id \"{id}\"
    // already exists"; otherwise inserts it and notifies.
    std::expected<void, std::string> add_game_server(GameId id, GameServer server);

    // Exact byte comparison.
    const GameServer* find(std::string_view id) const;
    GameServer* find(std::string_view id);
    // The entry of the id, else the entry "default", else nothing.
    const GameServer* find_or_default(std::string_view id) const;
    // The connection channel of a Play request's game (`find_or_default`)
    // when its joinability admits the client's address class; errors "no
    // server matches game id" and "access denied". A found game that refuses
    // the client is never replaced by "default".
    std::expected<ConnectionSender, std::string> route_play(std::string_view id,
                                                            net::address::AddressClass client) const;

    // A copy of every game as discovery lists need it, in game id order, so
    // that no lock is held while a list is built or sent.
    std::vector<discovery::ListedGame> listed_games() const;

    // Takes an entry out and notifies; the caller drops the returned game.
    std::optional<GameServer> remove(std::string_view id);
    enum class RenameError : std::uint8_t { Equal, Missing, Taken };
    // Moves an entry to a free id and notifies; nothing changes on error.
    std::expected<void, RenameError> rename(const GameId& old_id, const GameId& new_id);
    // Sets one game's privacy and notifies; false when the id is absent.
    bool set_privacy(std::string_view id, wire::privacy::PrivacyConfig privacy);
    // Drops every game and notifies (the endpoint's close).
    void clear();

    // Map operations that leave the notification to the caller (a reload
    // takes the old game out, puts the new one in, then notifies once).
    std::optional<GameServer> take(std::string_view id);
    // False, leaving the map alone, when the id is taken.
    bool insert(GameId id, GameServer server);

    // Appends the three status lines of a game, each indented by three
    // blanks: "path = {path}", the client summary, "privacy = {privacy}".
    static void write_server_status(std::string& out, const GameServer& server);

private:
    Map game_servers_;
    std::shared_ptr<skarvelons::net::runtime::notify::Notify> changed_;
    std::uint16_t port_ = 0;
};

}  // namespace skarvelons::net::server::endpoint::router
