/*
 * Tests the router that maps game ids to game handles, and the handles themselves. Each test
 * builds `GameServer` handles through `game()`, which keeps the admin receiver and the shared
 * client counters in a `Probe`, so a test can see sent texts, counts and whether a handle was
 * destroyed. `Watch` follows the router's `Notify` to check which operations wake listeners and
 * which leave that to the caller. The cases cover parsing "id:path" entries, byte-ordered ids,
 * refusals of taken or missing ids, play routing with its fallback to "default" and privacy
 * checks, status text, listed games, the admin channel's capacity and a launched game running on
 * an `io_context`.
 */
#include "net/server/endpoint/router.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

namespace {
using namespace skarvelons::rules;
using namespace skarvelons::net::server;
using namespace skarvelons::net::server::endpoint::router;
using skarvelons::wire::privacy::PrivacyConfig;
using skarvelons::wire::privacy::PrivacyLevel;
using skarvelons::net::address::AddressClass;
using skarvelons::utils::NonZeroU64;
using skarvelons::net::runtime::channel::TryReceiveError;
using skarvelons::net::runtime::notify::Notify;

// Gives a game the same level for both fields. The status and listing tests show the first field
// is discoverability and the second joinability.
PrivacyConfig both(PrivacyLevel level) { return PrivacyConfig{level, level}; }

// A game handle without a running game: the test holds the admin receiver
// (to see what was sent, and whether the handle is gone) and the counters.
struct Probe {
    // Replacing this receiver, as the last admin test does, drops the only receiving end of that
    // game's channel.
    skarvelons::net::server::AdminReceiver admin;
    std::shared_ptr<skarvelons::net::server::ClientCounts> counts = std::make_shared<skarvelons::net::server::ClientCounts>();

    // A `Closed` error means no sender is left, which here means the `GameServer` that held the
    // sender is gone. An open but empty channel fails with a different error, and a waiting
    // message makes the result false.
    bool handle_dropped() {
        auto r = admin.try_receive();
        return !r && r.error() == TryReceiveError::Closed;
    }
};

// Each call makes a fresh bounded channel of `ADMIN_CHANNEL_CAPACITY` and moves its receiver into
// the probe, replacing any earlier one. The probe's counters are shared with the handle, so writes
// to them show up in its counts. The defaults are `{}` privacy and no client limit.
GameServer game(const std::string& path, Probe& probe, PrivacyConfig privacy = {},
                std::optional<NonZeroU64> max_clients = std::nullopt) {
    auto [tx, rx] = skarvelons::net::runtime::channel::bounded<skarvelons::net::server::ServerMessage>(skarvelons::net::server::ADMIN_CHANNEL_CAPACITY);
    probe.admin = std::move(rx);
    GameDetails details;
    details.path = skarvelons::utils::ArcStr(path);
    details.max_clients = max_clients;
    details.privacy = privacy;
    return GameServer(ConnectionSender(), std::move(tx), probe.counts, std::move(details));
}

// Dereferences without checking, so only ids that `GameId::try_new` accepts may be passed.
GameId id(std::string_view text) { return *GameId::try_new(text); }

// Whether the router's change notification fired since the last look.
struct Watch {
    std::shared_ptr<Notify> notify = std::make_shared<Notify>();
    // Members initialise in declaration order, so `notify` exists before its first ticket is taken
    // here.
    Notify::Ticket seen = notify->ticket();
    bool fired() {
        // `seen` is reset on every call, so a later call reports only changes since this one. The
        // tests call it unchecked to discard earlier notifications.
        const bool changed = notify->ticket() != seen;
        seen = notify->ticket();
        return changed;
    }
};

std::vector<std::string> ids(const Router& router) {
    std::vector<std::string> out;
    // Keys come out in `game_servers()` iteration order, which the ordering checks rely on.
    for (const auto& [key, value] : router.game_servers()) out.emplace_back(key.view());
    return out;
}

TEST(RouterEntry, SplitsAtTheFirstColon) {
    struct Case {
        std::string text, id, path;
    };
    // Text with no colon gets the id "default" and keeps all of it as the path. Only the first
    // colon splits, so "a:b:c" keeps "b:c" as the path. An empty id before the colon is accepted,
    // and a slash may sit in the id. 64 characters is the longest id accepted.
    const Case cases[] = {
        {"maps/duel", "default", "maps/duel"},
        {"ffa:maps/ffa", "ffa", "maps/ffa"},
        {"a:b:c", "a", "b:c"},
        {":maps/a", "", "maps/a"},
        {"maps/a:b", "maps/a", "b"},
        {std::string(64, 'x') + ":p", std::string(64, 'x'), "p"},
    };
    for (const Case& c : cases) {
        auto entry = RouterEntry::try_new(c.text);
        ASSERT_TRUE(entry) << c.text;
        EXPECT_EQ(entry->game_id.view(), c.id);
        EXPECT_EQ(entry->path.view(), c.path);
    }
    EXPECT_EQ(RouterEntry::try_new(std::string(65, 'x') + ":p").error(), "invalid game id: string too long");
}

// Ids sort by byte value: "B" (0x42) comes before "a" (0x61) and "b" (0x62), whatever the
// insertion order.
TEST(Router, AddsGamesInByteOrderAndRefusesATakenId) {
    Watch watch;
    Router router(watch.notify, 4080);
    Probe a, b, dup, upper;
    ASSERT_TRUE(router.add_game_server(id("b"), game("maps/b", b)));
    EXPECT_TRUE(watch.fired());
    ASSERT_TRUE(router.add_game_server(id("a"), game("maps/a", a)));
    ASSERT_TRUE(router.add_game_server(id("B"), game("maps/B", upper)));
    watch.fired();

    // A refused add leaves the existing game, its path and the notification untouched. It destroys
    // the offered handle, which closes `dup`'s channel.
    EXPECT_EQ(router.add_game_server(id("a"), game("maps/other", dup)).error(),
              "game server with id \"a\" already exists");
    EXPECT_FALSE(watch.fired());
    EXPECT_TRUE(dup.handle_dropped());  // the refused game ends
    EXPECT_FALSE(a.handle_dropped());
    EXPECT_EQ(router.find("a")->path().view(), "maps/a");
    EXPECT_EQ(ids(router), (std::vector<std::string>{"B", "a", "b"}));
    EXPECT_EQ(router.port(), 4080);
}

// `find_or_default` matches exactly, with case and spaces significant, and falls back to "default"
// for any other text, including the empty string.
TEST(Router, PlayRequestsGoToTheExactIdElseDefault) {
    Router router(std::make_shared<Notify>());
    Probe probes[3];
    router.add_game_server(id("default"), game("d", probes[0], both(PrivacyLevel::Global)));
    router.add_game_server(id("duel"), game("duel", probes[1], both(PrivacyLevel::Loopback)));
    router.add_game_server(id("ffa"), game("ffa", probes[2], PrivacyConfig{PrivacyLevel::None, PrivacyLevel::Local}));

    EXPECT_EQ(router.find_or_default("duel"), router.find("duel"));
    EXPECT_EQ(router.find_or_default("Duel"), router.find("default"));  // case matters
    EXPECT_EQ(router.find_or_default("duel "), router.find("default"));  // no trimming
    EXPECT_EQ(router.find_or_default(""), router.find("default"));

    struct Case {
        std::string game_id;
        AddressClass client;
        std::optional<std::string> error;
    };
    // The routed game's joinability (the second privacy field) decides. A refusal is final, with
    // no retry on "default". An unknown id is routed to "default" and judged by that game's level.
    // "ffa" has `None` discoverability but still admits local-network clients.
    const Case cases[] = {
        {"duel", AddressClass::Loopback, std::nullopt},
        // A game that refuses the client is not replaced by "default".
        {"duel", AddressClass::LocalNetwork, "access denied"},
        {"ffa", AddressClass::LocalNetwork, std::nullopt},  // joinable though not discoverable
        {"ffa", AddressClass::Global, "access denied"},
        {"unknown", AddressClass::Global, std::nullopt},  // judged by the default's joinability
    };
    for (const Case& c : cases) {
        auto routed = router.route_play(c.game_id, c.client);
        if (c.error) {
            EXPECT_EQ(routed.error(), *c.error) << c.game_id;
        } else {
            EXPECT_TRUE(routed) << c.game_id;
        }
    }

    // With no "default" left, an unknown id finds nothing and routing fails instead of picking
    // another game.
    router.remove("default");
    EXPECT_EQ(router.find_or_default("unknown"), nullptr);
    EXPECT_EQ(router.route_play("unknown", AddressClass::Loopback).error(), "no server matches game id");
    // A router built with a null notify and no games routes the same way.
    EXPECT_EQ(Router(nullptr).route_play("default", AddressClass::Loopback).error(), "no server matches game id");
}

// Every operation that changes the router wakes the notification. Refusals, lookups of missing
// ids, `take` and `insert` leave it quiet.
TEST(Router, EveryChangeWakesTheNotification) {
    Watch watch;
    Router router(watch.notify);
    Probe a, b;
    router.add_game_server(id("a"), game("maps/a", a));
    router.add_game_server(id("b"), game("maps/b", b));
    watch.fired();

    // Privacy of one game.
    EXPECT_TRUE(router.set_privacy("a", both(PrivacyLevel::Global)));
    EXPECT_TRUE(watch.fired());
    EXPECT_EQ(router.find("a")->privacy(), both(PrivacyLevel::Global));
    EXPECT_FALSE(router.set_privacy("x", both(PrivacyLevel::Global)));
    EXPECT_FALSE(watch.fired());

    // Rename: refusals change nothing.
    EXPECT_EQ(router.rename(id("a"), id("a")).error(), Router::RenameError::Equal);
    EXPECT_EQ(router.rename(id("x"), id("y")).error(), Router::RenameError::Missing);
    EXPECT_EQ(router.rename(id("a"), id("b")).error(), Router::RenameError::Taken);
    EXPECT_FALSE(watch.fired());
    EXPECT_EQ(ids(router), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(router.find("a")->path().view(), "maps/a");
    EXPECT_EQ(router.find("b")->path().view(), "maps/b");
    // The game keeps its handle and path under the new key: "maps/a" is now found at "c", and
    // `a`'s channel stays open.
    ASSERT_TRUE(router.rename(id("a"), id("c")));
    EXPECT_TRUE(watch.fired());
    EXPECT_EQ(ids(router), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(router.find("c")->path().view(), "maps/a");
    EXPECT_FALSE(a.handle_dropped());  // the same game under its new id

    // Removal hands the game out; dropping it ends the game.
    auto removed = router.remove("b");
    ASSERT_TRUE(removed);
    EXPECT_TRUE(watch.fired());
    EXPECT_FALSE(b.handle_dropped());
    removed.reset();
    EXPECT_TRUE(b.handle_dropped());
    EXPECT_FALSE(router.remove("b"));
    EXPECT_FALSE(watch.fired());

    // Take and insert leave the notification to the caller.
    auto taken = router.take("c");
    ASSERT_TRUE(taken);
    EXPECT_TRUE(router.insert(id("c"), std::move(*taken)));
    Probe other;
    EXPECT_FALSE(router.insert(id("c"), game("maps/other", other)));
    EXPECT_TRUE(other.handle_dropped());
    EXPECT_FALSE(watch.fired());

    // Shut-down drops every game.
    router.clear();
    EXPECT_TRUE(watch.fired());
    EXPECT_TRUE(router.empty());
    EXPECT_TRUE(a.handle_dropped());
}

TEST(Router, StatusBlockOfOneGame) {
    struct Case {
        std::size_t players, spectators;
        std::optional<NonZeroU64> max;
        PrivacyConfig privacy;
        std::string expected;
    };
    // Each block has three lines indented by three spaces and is appended after existing text. The
    // total is players plus spectators, with "/max" when there is a limit. The breakdown appears
    // only when there are spectators, and becomes "all spectating" when no one plays. A total of 1
    // uses the singular. Privacy prints one word when both levels match, else
    // "discoverability/joinability", for example "loopback/global".
    const Case cases[] = {
        {3, 1, NonZeroU64::must(8), both(PrivacyLevel::Local),
         "   path = maps/a.ron\n   4/8 players (3 playing, 1 spectating)\n   privacy = local\n"},
        {0, 0, std::nullopt, PrivacyConfig{PrivacyLevel::Loopback, PrivacyLevel::Global},
         "   path = maps/a.ron\n   0 players\n   privacy = loopback/global\n"},
        {0, 0, NonZeroU64::must(4), both(PrivacyLevel::None),
         "   path = maps/a.ron\n   0/4 players\n   privacy = none\n"},
        {1, 0, std::nullopt, both(PrivacyLevel::Global),
         "   path = maps/a.ron\n   1 player\n   privacy = global\n"},
        {0, 2, std::nullopt, both(PrivacyLevel::Global),
         "   path = maps/a.ron\n   2 players (all spectating)\n   privacy = global\n"},
    };
    for (const Case& c : cases) {
        Probe probe;
        GameServer g = game("maps/a.ron", probe, c.privacy, c.max);
        // The handle reads these shared atomics directly, so the counts need no running game.
        probe.counts->players = c.players;
        probe.counts->spectators = c.spectators;
        std::string out = "before\n";
        Router::write_server_status(out, g);
        EXPECT_EQ(out, "before\n" + c.expected);
        EXPECT_EQ(g.player_count(), c.players);
        EXPECT_EQ(g.spectator_count(), c.spectators);
    }
}

// Entries come out in id order, not insertion order. They carry discoverability, the counters as
// they stand at the call, and the client limit.
TEST(Router, ListedGamesAreCopiesInIdOrder) {
    Router router(std::make_shared<Notify>(), 4080);
    Probe a, b;
    router.add_game_server(id("b"), game("maps/b", b, PrivacyConfig{PrivacyLevel::Loopback, PrivacyLevel::Global}));
    router.add_game_server(id("a"), game("maps/a", a, both(PrivacyLevel::Global), NonZeroU64::must(8)));
    a.counts->players = 2;
    a.counts->spectators = 1;
    auto listed = router.listed_games();
    ASSERT_EQ(listed.size(), 2u);
    EXPECT_EQ(listed[0].game_id.view(), "a");
    EXPECT_EQ(listed[0].discoverability, PrivacyLevel::Global);
    EXPECT_EQ(listed[0].player_count, 2u);
    EXPECT_EQ(listed[0].spectator_count, 1u);
    EXPECT_EQ(listed[0].max_clients, NonZeroU64::must(8));
    EXPECT_EQ(listed[1].game_id.view(), "b");
    EXPECT_EQ(listed[1].discoverability, PrivacyLevel::Loopback);
    EXPECT_EQ(listed[1].max_clients, std::nullopt);
}

TEST(GameServer, AdminMessagesFailOnlyWhenTheChannelIsFull) {
    Probe probe;
    GameServer g = game("p", probe);
    // Fills the channel exactly to capacity with no receiver draining it.
    for (std::size_t i = 0; i < skarvelons::net::server::ADMIN_CHANNEL_CAPACITY; ++i) {
        ASSERT_TRUE(g.send_admin_message(*skarvelons::net::server::ServerMessage::try_new(std::to_string(i))));
    }
    EXPECT_EQ(g.send_admin_message(*skarvelons::net::server::ServerMessage::try_new("one more")).error(),
              "failed sending admin message to at least one server: sender is full");
    // Receiving one message frees one slot, so the next send fits again.
    EXPECT_EQ(probe.admin.try_receive()->as_str(), "0");
    EXPECT_TRUE(g.send_admin_message(*skarvelons::net::server::ServerMessage::try_new("room again")));

    // A game whose task has ended takes texts silently.
    probe.admin = skarvelons::net::server::AdminReceiver();
    EXPECT_TRUE(g.send_admin_message(*skarvelons::net::server::ServerMessage::try_new("nobody listens")));
}

// A game with a running task: it ends once its handle is dropped.
struct EndsWhenDropped {
    // Counts ticks of the loop, so the test can wait for a first tick and check that exactly one
    // more follows.
    std::shared_ptr<std::atomic<int>> ticks;
    std::shared_ptr<bool> alive;  // the handle's stand-in for the connection listener
    std::size_t player_count() const { return 1; }
    std::size_t client_count() const { return 2; }
    bool update(float, std::vector<skarvelons::net::server::ServerMessage>) {
        ++*ticks;
        // The test and this object each hold `alive`. Once the test resets its copy, the count
        // drops to 1 and `update` returns true, which ends the loop.
        return alive.use_count() == 1;
    }
    void close_clients() {}
};

// With 1 player and 2 clients, the published counts are 1 player and 1 spectator. Publishing them
// bumps the notify ticket taken before the launch.
TEST(GameServer, LaunchRunsTheGameAndPublishesItsCounts) {
    asio::io_context io;
    auto notify = std::make_shared<Notify>();
    auto ticket = notify->ticket();
    auto ticks = std::make_shared<std::atomic<int>>(0);
    auto alive = std::make_shared<bool>(true);
    std::optional<GameServer> handle =
        GameServer::launch(io.get_executor(), EndsWhenDropped{ticks, alive}, ConnectionSender(),
                           GameDetails(), notify);
    while (*ticks == 0) io.run_one();  // the first tick (a slow one may run more)
    EXPECT_EQ(handle->player_count(), 1u);
    EXPECT_EQ(handle->spectator_count(), 1u);
    EXPECT_NE(notify->ticket(), ticket);
    const int before = *ticks;
    alive.reset();
    // `run` returns only once no work is left, which happens when the loop ends after its next
    // tick, hence exactly `before + 1`.
    io.run();  // ends at its next tick
    EXPECT_EQ(*ticks, before + 1);
    // The ended game's receiver is gone, so this send succeeds silently.
    EXPECT_TRUE(handle->send_admin_message(*skarvelons::net::server::ServerMessage::try_new("late")));
}

}  // namespace
