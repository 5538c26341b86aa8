// The dedicated server with game servers, as a client meets it: the real
// executable on a port the system chooses, small arenas, loopback QUIC.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "net/discovery/discovery.hpp"
#include "net/quic/endpoint.hpp"
#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"
#include "support/paths.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;
using skarvelons::test::TempDir;

// Runs the dedicated server executable with small arena configs written into a temporary
// directory. Each config is passed as "id:path", or as a bare path, which becomes game id
// "default". The tests cover the Discover listing, how Play picks a game by id, one ticking thread
// per game, the `privacy` and `add` console commands, and shutdown while clients are joined.
// Player counts show up in the listing only a tick after a join, so `wait_for_counts` polls
// Discover until the counts match. Start-up failures run the executable to completion with
// `run_skarvelons` and compare the logged error line.
const std::string understood = "response: understod request but failed: ";

// A small open arena named `name`; `extra` adds top-level keys.
std::string arena(const std::string& name, const std::string& extra = "") {
    // `max_clients: Some(5)` is what the listing later reports as 5. `extra` is placed before the
    // closing parenthesis, so it must begin with a comma.
    return "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
           "discovery: (name: \"" + name + "\", desc: \"about " + name + "\"), max_clients: Some(5)" + extra + ")";
}

std::string write(const TempDir& dir, const std::string& file, const std::string& text) {
    std::ofstream(dir.file(file)) << text;
    // The path is returned so that callers can build the "id:path" argument in a single
    // expression.
    return dir.file(file);
}

// Clients per listed game id (players and spectators together).
using Counts = std::map<std::string, std::uint64_t>;

// Only the official source is read. Each id maps to players plus spectators, and a repeated id
// keeps its last entry.
Counts listed(const skarvelons::net::discovery::DiscoveryMessage& message) {
    Counts out;
    for (const auto& [source, servers] : message.servers) {
        if (!source.is_official()) continue;
        for (const auto& s : servers) out[std::string(s.game_id.view())] = s.player_count + s.spectator_count;
    }
    return out;
}

// Asks until the listed counts are `expected`: a game publishes its counts
// on the tick after a join. A few dozen Discover requests fit one bucket.
Counts wait_for_counts(KlevClient& client, const asio::ip::udp::endpoint& server, const Counts& expected) {
    // At most 40 tries, 250 ms apart, so about 10 seconds. The last listing is returned so that a
    // mismatch prints what was actually seen.
    Counts last;
    for (int i = 0; i < 40; ++i) {
        auto message = client.discover(server);
        // A failed Discover becomes a single "error: ..." key, which can never equal the expected
        // map, so the test fails and shows the message.
        if (!message) return {{"error: " + message.error(), 0}};
        last = listed(*message);
        if (last == expected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    return last;
}

TEST(DedicatedGames, PlayGoesToTheExactGameIdElseToDefault) {
    TempDir dir;
    DedicatedServer server({"default:" + write(dir, "a.ron", arena("A")), "duel:" + write(dir, "b.ron", arena("B"))});
    KlevClient client;

    // The listing: both games, on the port the system chose.
    auto message = client.discover(server.v4());
    ASSERT_TRUE(message) << message.error();
    ASSERT_EQ(message->servers.size(), 1u);
    const auto& own = message->servers.begin()->second;
    ASSERT_EQ(own.size(), 2u);
    EXPECT_EQ(own[0].game_id.view(), "default");
    EXPECT_EQ(own[0].name.view(), "A");
    EXPECT_EQ(own[0].desc.view(), "about A");
    EXPECT_EQ(own[1].game_id.view(), "duel");
    EXPECT_EQ(own[1].name.view(), "B");
    for (const auto& s : own) {
        // Every entry names the server's own port, the one the system chose at start-up.
        EXPECT_EQ(s.port, server.port());
        EXPECT_EQ(s.protocol_type.get(), 0u);
        EXPECT_EQ(s.protocol_version.get(), 4u);
        ASSERT_TRUE(s.max_clients);
        EXPECT_EQ(s.max_clients->get(), 5u);
    }

    std::vector<KlevClient::Joined> joined;
    // Every `Joined` is kept in `joined` until the test ends, so each join stays in the counts
    // checked below.
    auto join = [&](const std::string& id) {
        auto j = client.play(server.v4(), id);
        ASSERT_TRUE(j) << id << ": " << j.error() << "\n" << server.child().err();
        joined.push_back(std::move(*j));
    };
    join("duel");
    EXPECT_EQ(wait_for_counts(client, server.v4(), {{"default", 0}, {"duel", 1}}),
              (Counts{{"default", 0}, {"duel", 1}}));
    // Ids compare byte for byte: anything else falls back to "default".
    join("Duel");
    join("nope");
    join("");
    EXPECT_EQ(wait_for_counts(client, server.v4(), {{"default", 3}, {"duel", 1}}),
              (Counts{{"default", 3}, {"duel", 1}}));
}

// Names of the threads of a process.
std::vector<std::string> dedicated_thread_names(int pid) {
    std::vector<std::string> names;
    const auto tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
    for (const auto& task : std::filesystem::directory_iterator(tasks)) {
        std::string name;
        std::getline(std::ifstream(task.path() / "comm"), name);
        names.push_back(name);
    }
    return names;
}

// Two games tick on two threads of their own (while the cores allow), and
// a third started from the console on one more.
TEST(DedicatedGames, EachGameTicksOnAThreadOfItsOwn) {
    TempDir dir;
    DedicatedServer server({"default:" + write(dir, "a.ron", arena("A")), "duel:" + write(dir, "b.ron", arena("B"))});
    const unsigned cores = std::thread::hardware_concurrency();
    // One core is kept out of the lanes. For example, 8 cores give 7 lanes and the expectations 2
    // and then 3, while 1 or 2 cores give a single lane, so both expectations become 1.
    const std::size_t lanes = cores < 2 ? 1 : cores - 1;
    auto lane_threads = [&] {
        const auto names = dedicated_thread_names(server.child().pid());
        return static_cast<std::size_t>(
            std::count_if(names.begin(), names.end(), [](const std::string& n) { return n.starts_with("lane "); }));
    };
    auto wait_for_lanes = [&](std::size_t expected) {
        std::size_t seen = 0;
        // Polls up to 100 times, 50 ms apart, and stops as soon as enough "lane " threads are
        // seen.
        for (int i = 0; i < 100 && (seen = lane_threads()) < expected; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return seen;
    };
    EXPECT_EQ(wait_for_lanes(std::min<std::size_t>(2, lanes)), std::min<std::size_t>(2, lanes));
    // A game added from the console while the server runs must get a thread of its own as well.
    server.child().write_stdin("add third:" + write(dir, "c.ron", arena("C")) + "\n");
    EXPECT_EQ(wait_for_lanes(std::min<std::size_t>(3, lanes)), std::min<std::size_t>(3, lanes)) << server.child().err();
}

TEST(DedicatedGames, ServesTheBundledArena) {
    // A bare path with no id, so the bundled arena is served as "default".
    DedicatedServer server({skarvelons::test::source_dir() + "/configs/default.ron"});
    KlevClient client;
    auto message = client.discover(server.v6());
    ASSERT_TRUE(message) << message.error();
    const auto& own = message->servers.at(skarvelons::net::discovery::Source::official());
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].game_id.view(), "default");
    EXPECT_EQ(own[0].name.view(), "Skarvelons arena");
    EXPECT_EQ(own[0].format_players(), "0/16 players");
    // The empty id falls back to "default", the one game there is.
    auto joined = client.play(server.v6(), "");
    EXPECT_TRUE(joined) << joined.error();
}

TEST(DedicatedGames, WithoutDefaultAnUnknownIdFindsNoServer) {
    TempDir dir;
    DedicatedServer server({"duel:" + write(dir, "b.ron", arena("B"))});
    KlevClient client;
    // Without a "default" game there is nothing to fall back to, so an unknown id is refused while
    // "duel" still works.
    auto refused = client.play(server.v4(), "default");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), understood + "no server matches game id");
    EXPECT_TRUE(server.child().wait_for_err("failed responding to request, addr = 127.0.0.1:"));
    EXPECT_TRUE(client.play(server.v4(), "duel"));
}

TEST(DedicatedGames, PrivacyRefusesJoinsAndHidesGames) {
    TempDir dir;
    DedicatedServer server({"default:" + write(dir, "a.ron", arena("A")), "closed:" + write(dir, "b.ron", arena("B"))});
    KlevClient client;
    // The console command changes the privacy of the game "closed". The test waits for the
    // confirmation on stdout before asking anything.
    server.child().write_stdin("privacy closed none\n");
    ASSERT_TRUE(server.child().wait_for_out("Updated privacy config")) << server.child().out();

    // A game that refuses the client is never replaced by "default".
    auto refused = client.play(server.v4(), "closed");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), understood + "access denied");
    // The listing shows "default" alone: the closed game is hidden.
    EXPECT_EQ(wait_for_counts(client, server.v4(), {{"default", 0}}), (Counts{{"default", 0}}));
    // An unknown id still falls back to "default", over IPv6 as well.
    EXPECT_TRUE(client.play(server.v6(), "other"));

    // Loopback joinability admits the host, listing nothing to nobody.
    const std::size_t mark = server.child().out().size();
    server.child().write_stdin("privacy default none/loopback\n");
    ASSERT_TRUE(server.child().wait_for_out("Updated privacy config", mark));
    // The empty map means "default" has left the listing.
    EXPECT_EQ(wait_for_counts(client, server.v4(), {}), Counts{});
    // The game is hidden, yet the loopback client is still admitted.
    EXPECT_TRUE(client.play(server.v4(), "default"));
}

TEST(DedicatedGames, ShuttingDownTellsJoinedClients) {
    TempDir dir;
    DedicatedServer server({write(dir, "a.ron", arena("A"))});
    KlevClient client;
    auto joined = client.play(server.v4(), "default");
    ASSERT_TRUE(joined) << joined.error();
    server.child().write_stdin("exit\n");
    // The joined client's connection is closed with the same reason as a silent one at shutdown.
    auto reason = client.wait_closed(joined->connection, std::chrono::seconds(20));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, skarvelons::net::quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(reason->code, 0u);
    EXPECT_EQ(reason->reason, "server shutting down");
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
}

// The error line's message: what follows the logger's "] " on the line that
// names the target "skarvelons".
std::string error_message(const std::string& err) {
    const std::string marker = "ERROR  skarvelons] ";
    const auto at = err.find(marker);
    if (at == std::string::npos) return "no error line in:\n" + err;
    const auto start = at + marker.size();
    // If the line has no newline, `find` returns npos and `substr` keeps the rest of the text.
    return err.substr(start, err.find('\n', start) - start);
}

TEST(DedicatedGames, GameServerStartUpFailures) {
    TempDir dir;
    const std::string good = write(dir, "good.ron", arena("A"));
    const std::string bad_team =
        write(dir, "team.ron", arena("T", R"(, teams: [(name: "Red", colour: "Red")])"));
    const std::string not_notation = write(dir, "broken.ron", "(world: ");
    // Neither ends nor blocks the start-up.
    const std::string fifo = dir.file("pipe.ron");
    // A FIFO that no process writes to is the case where reading it could hang, so the server is
    // expected to reject it as not a regular file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::vector<std::string> games;
        std::string message;  // a prefix when it ends in "..."
    };
    const Case cases[] = {
        {{good, dir.file("missing.ron")},
         "failed loading config: cannot read file \"" + dir.file("missing.ron") + "\": No such file or directory"},
        {{not_notation}, "failed loading config: ..."},
        {{"/dev/zero"}, "failed loading config: cannot read file \"/dev/zero\": not a regular file"},
        {{good, fifo}, "failed loading config: cannot read file \"" + fifo + "\": not a regular file"},
        {{"x:" + bad_team}, "failed creating game server: invalid teams: invalid colour for team \"Red\": unknown colour"},
        {{good, "default:" + good}, "failed adding game server: game server with id \"default\" already exists"},
        // Only the first colon splits: the path keeps the rest.
        {{"a:b:" + good}, "failed loading config: cannot read file \"b:" + good + "\": No such file or directory"},
    };
    // Each case starts the server with a system-chosen port and LAN discovery disabled, waits for
    // it to exit, and expects status 1 before "Starting the server!" is ever printed.
    for (const auto& c : cases) {
        std::vector<std::string> args{"server", "-p", "0", "--lan-discovery", "disabled"};
        args.insert(args.end(), c.games.begin(), c.games.end());
        auto result = skarvelons::test::run_skarvelons(args);
        EXPECT_EQ(result.status, 1) << result.err;
        const std::string message = error_message(result.err);
        // The trailing "..." is cut off, and the rest must be a prefix of the logged message,
        // since the notation parser's own text follows it.
        if (c.message.ends_with("...")) {
            EXPECT_TRUE(message.starts_with(c.message.substr(0, c.message.size() - 3))) << message;
        } else {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(result.err.find("Starting the server!"), std::string::npos);
    }
}

}  // namespace
