// How a listed game server is judged and described: protocol compatibility
// texts, the host a join goes to, the information line, fade-in, and the
// order of a Discover answer's servers.

#include <gtest/gtest.h>

#include <asio/ip/address.hpp>

#include "client/menus/play_selection/discovery.hpp"

namespace skarvelons::play_selection_entries_test {
namespace {

namespace d = client::menus::play_selection::discovery;
using net::discovery::DiscoveryMessage;
using net::discovery::DiscoveryServer;
using net::discovery::Source;
using net::discovery::UnofficialSource;

// Builds a server entry with only game id, name, port and player count set; other fields keep
// their defaults, which the information-line cases rely on. try_new is reached through a default
// DiscoveryServer's member only for its type, and its result is dereferenced as it comes, so every
// id and name passed here must be one that type accepts.
DiscoveryServer listed(std::string game_id, std::uint16_t port, std::uint64_t players, std::string name = "") {
    DiscoveryServer s;
    s.game_id = *DiscoveryServer{}.game_id.try_new(game_id);
    s.name = *DiscoveryServer{}.name.try_new(name);
    s.port = port;
    s.player_count = players;
    return s;
}

TEST(MenuEntries, CompatibilityFollowsProtocolTypeAndVersion) {
    // Shared tail of the version-5 text only; the other cases spell their technical details out in
    // full.
    const std::string details5 = " Technical details: server version = 5, client version = 4.";
    struct Case {
        std::uint32_t type, version;
        std::optional<std::string> text;
    };
    // The client here is protocol type 0, version 4, so {0, 4} is the one compatible case. A type
    // mismatch gets its own text, and the other cases expect the development, newer and older
    // texts.
    const std::vector<Case> cases = {
        {0, 4, std::nullopt},
        {1, 4,
         "Game server is unsupported. Check that this game is running the same version as the server. It is "
         "possible that the server is running a different fork. Technical details: client protocol type = 0, "
         "server protocol type = 1."},
        {0, 536870912,
         "Game server is running a development version of the game which isn't supported. Technical details: "
         "server version = 536870912, client version = 4."},
        {0, 5,
         "Game server is running a newer version of the game which isn't supported. To play the game, update the "
         "client to match the server's version or revert the server to the client's version." + details5},
        {0, 3,
         "Game server is running an older version of the game which isn't supported. To play the game, update the "
         "server to match the client's version or revert the client to the server's version. Technical details: "
         "server version = 3, client version = 4."},
    };
    for (const Case& c : cases) {
        // Each failure is labelled type/version, e.g. "0/5", since the cases share one loop.
        SCOPED_TRACE(::testing::Message() << c.type << "/" << c.version);
        EXPECT_EQ(d::incompatibility(c.type, c.version), c.text);
    }
}

// Game id "default" and port 4080 are left out of the line. One player is "player", any other
// count "players". An empty game id is still named, as "".
TEST(MenuEntries, InformationLineNamesOnlyWhatDiffersFromTheDefaults) {
    struct Case {
        DiscoveryServer server;
        std::string text;
    };
    // With max_clients set the count becomes players plus spectators over the maximum: 3 + 1 = 4,
    // giving "4/8 players (3 playing, 1 spectating)".
    DiscoveryServer full = listed("ctf", 4081, 3);
    full.max_clients = utils::NonZeroU64::must(8);
    full.spectator_count = 1;
    const std::vector<Case> cases = {
        {listed("default", 4080, 1), "1 player, at 192.0.2.7."},
        {listed("ctf", 4081, 0), "0 players, at 192.0.2.7 with game id \"ctf\" on port 4081."},
        {listed("", 4080, 2), "2 players, at 192.0.2.7 with game id \"\"."},
        {full, "4/8 players (3 playing, 1 spectating), at 192.0.2.7 with game id \"ctf\" on port 4081."},
    };
    for (const Case& c : cases) EXPECT_EQ(d::info_text(c.server, "192.0.2.7"), c.text);
}

TEST(MenuEntries, HostTextComesFromTheSource) {
    const auto addr = [](const char* text) {
        return Source::unofficial(UnofficialSource::address(asio::ip::make_address(text)));
    };
    EXPECT_EQ(d::host_text(Source::official(), "discovery.example"), "discovery.example");
    EXPECT_EQ(d::host_text(addr("192.0.2.1"), "x"), "192.0.2.1");
    EXPECT_EQ(d::host_text(addr("::ffff:192.0.2.1"), "x"), "192.0.2.1");
    EXPECT_EQ(d::host_text(addr("2001:db8::1"), "x"), "2001:db8::1");
    EXPECT_EQ(d::host_text(Source::unofficial(UnofficialSource::host(*wire::hostname::Hostname::try_new("games.example"))),
                           "x"),
              "games.example");
}

TEST(MenuEntries, EntriesFadeInOverAnEighthOfASecond) {
    const auto t0 = d::Clock::now();
    using std::chrono::milliseconds;
    EXPECT_FLOAT_EQ(d::entry_opacity(t0, t0, true), 0.0f);
    // Linear fade: 62 ms of a 125 ms fade gives 62 / 125 = 0.496.
    EXPECT_NEAR(d::entry_opacity(t0, t0 + milliseconds(62), true), 0.496f, 1e-3);
    EXPECT_FLOAT_EQ(d::entry_opacity(t0, t0 + milliseconds(125), true), 1.0f);
    // With the third argument false, an entry long past its fade draws at 0.5, not 1.0.
    EXPECT_FLOAT_EQ(d::entry_opacity(t0, t0 + milliseconds(900), false), 0.5f);
    // An arrival in the future counts as just now.
    EXPECT_FLOAT_EQ(d::entry_opacity(t0 + milliseconds(50), t0, true), 0.0f);
}

// Servers from all sources are merged and sorted by player count, highest first. Equal counts keep
// their order from before the sort: b before d at 9, and a before c at 5.
TEST(MenuEntries, AnswerIsListedByPlayerCountKeepingTheOrderOfEqualCounts) {
    DiscoveryMessage message;
    message.servers[Source::official()] = {listed("a", 4080, 5), listed("b", 4080, 9), listed("c", 4080, 5)};
    message.servers[Source::unofficial(UnofficialSource::address(asio::ip::make_address("192.0.2.1")))] = {
        listed("d", 4080, 9), listed("e", 4080, 0)};
    const auto list = d::flatten(message);
    std::vector<std::string> ids;
    for (const auto& [source, server] : list) ids.emplace_back(server.game_id.view());
    EXPECT_EQ(ids, (std::vector<std::string>{"b", "d", "a", "c", "e"}));
    // Each listed pair keeps the source it came from, so the official b leads and the unofficial d
    // follows.
    EXPECT_TRUE(list[0].first.is_official());
    EXPECT_FALSE(list[1].first.is_official());
}

}  // namespace
}  // namespace skarvelons::play_selection_entries_test
