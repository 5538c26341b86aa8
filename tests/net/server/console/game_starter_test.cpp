/*
 * Tests game_starter, which reads a configuration file, builds a game through a supplied maker and
 * runs that game on the executor it is given. Maker stands in for game creation. It records each
 * path and configured name, then either fails with its set error or returns a CountingGame. The
 * first test checks what the bundled default configuration yields and that running the io_context
 * drives the game to its end. The second checks that each failing step prefixes its own error. The
 * third drives the same starter through a Repl against real files.
 */
#include "net/server/console/repl.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "fake_endpoint.hpp"
#include "support/paths.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace skarvelons::rules;
using namespace skarvelons::net::server;
using namespace skarvelons::net::server::console;
using skarvelons::wire::privacy::PrivacyConfig;
using skarvelons::wire::privacy::PrivacyLevel;
using skarvelons::test::console_fakes::FakeEndpoint;
using GameServer = skarvelons::net::server::endpoint::router::GameServer;

// A game that runs until the test's io_context stops, counting its ticks.
struct CountingGame {
    std::shared_ptr<int> ticks;
    std::size_t player_count() const { return 0; }
    std::size_t client_count() const { return 0; }
    // The test expects exactly two ticks once io.run() returns, so the game ends when this returns
    // true on its second call.
    bool update(float, std::vector<skarvelons::net::server::ServerMessage>) {
        ++*ticks;
        return *ticks >= 2;
    }
    void close_clients() {}
};

// Records what it was given; fails with `error` when set.
struct Maker {
    // Shared pointers keep these records visible to the test through whatever Maker object the
    // starter holds.
    std::shared_ptr<int> ticks = std::make_shared<int>(0);
    std::shared_ptr<std::vector<std::string>> paths = std::make_shared<std::vector<std::string>>();
    std::shared_ptr<std::vector<std::string>> names = std::make_shared<std::vector<std::string>>();
    std::optional<std::string> error;

    std::expected<std::pair<CountingGame, skarvelons::net::server::endpoint::router::ConnectionSender>, std::string> operator()(
        config::Config config, const skarvelons::utils::ArcStr& path) const {
        // Recording comes before the error check, so a refused creation still leaves its path and
        // name behind, as ErrorsCarryTheirStep checks.
        paths->push_back(path.str());
        names->emplace_back(config.discovery.name.view());
        if (error) return std::unexpected(*error);
        return std::pair{CountingGame{ticks}, skarvelons::net::server::endpoint::router::ConnectionSender()};
    }
};

// The name, description and client limit of this file are asserted literally below, so editing the
// bundled configuration breaks these tests.
std::string bundled() { return skarvelons::test::source_dir() + "/configs/default.ron"; }

TEST(GameStarter, LoadsTheConfigurationAndStartsTheGame) {
    asio::io_context io;
    auto notify = std::make_shared<skarvelons::net::runtime::notify::Notify>();
    Maker maker;
    StartGame start = game_starter(io.get_executor(), notify, maker);
    const PrivacyConfig privacy{PrivacyLevel::Loopback, PrivacyLevel::Global};

    auto game = start(skarvelons::utils::ArcStr(bundled()), privacy);
    ASSERT_TRUE(game) << game.error();
    EXPECT_EQ(game->path().str(), bundled());
    EXPECT_EQ(game->name().view(), "Skarvelons arena");
    EXPECT_EQ(game->desc().view(), "The bundled default world: a free-for-all in a noise cave.");
    // The limit of 16 comes from the configuration file, unlike the fixed 8 used by FakeGames.
    EXPECT_EQ(game->max_clients(), skarvelons::utils::NonZeroU64::must(16));
    EXPECT_EQ(game->privacy(), privacy);
    EXPECT_EQ(*maker.paths, std::vector<std::string>{bundled()});

    io.run();  // the game's task runs on the executor given
    EXPECT_EQ(*maker.ticks, 2);
}

TEST(GameStarter, ErrorsCarryTheirStep) {
    asio::io_context io;
    skarvelons::test::TempDir dir;
    const std::string missing = dir.file("missing.ron");
    const std::string broken = dir.file("broken.ron");
    // The unclosed "Config(" can be read but not parsed, so this path takes the invalid-config
    // branch instead of the missing-file one.
    std::ofstream(broken) << "Config(";
    Maker maker;
    auto notify = std::make_shared<skarvelons::net::runtime::notify::Notify>();

    auto start = game_starter(io.get_executor(), notify, maker);
    EXPECT_EQ(start(skarvelons::utils::ArcStr(missing), {}).error(),
              "failed loading config: cannot read file \"" + missing + "\": No such file or directory");
    const std::string invalid = start(skarvelons::utils::ArcStr(broken), {}).error();
    EXPECT_EQ(invalid.rfind("failed loading config: invalid config file: ", 0), 0u) << invalid;
    // Neither load failure reached the maker, because configuration errors stop the start before
    // game creation.
    EXPECT_TRUE(maker.paths->empty());

    maker.error = "cannot generate block map: no operators";
    auto refusing = game_starter(io.get_executor(), notify, maker);
    // The maker's own error is wrapped in the prefix of the creation step.
    EXPECT_EQ(refusing(skarvelons::utils::ArcStr(bundled()), {}).error(),
              "failed creating game server: cannot generate block map: no operators");
    // Only the bundled file reached the maker, and its configured name was passed along before the
    // maker refused.
    EXPECT_EQ(*maker.names, std::vector<std::string>{"Skarvelons arena"});
}

TEST(GameStarter, TheConsoleAddsAndReloadsRealConfigurations) {
    asio::io_context io;
    skarvelons::test::TempDir dir;
    const std::string copy = dir.file("arena.ron");
    // The test edits a copy, so the bundled file is never changed.
    std::filesystem::copy_file(bundled(), copy);
    auto endpoint = std::make_shared<FakeEndpoint>();
    Maker maker;
    std::ostringstream out;
    // The starter shares the endpoint's Notify, the same one its router uses.
    Repl repl(endpoint, game_starter(io.get_executor(), endpoint->notify, maker),
              PrivacyConfig{PrivacyLevel::Local, PrivacyLevel::Local}, out, false);

    repl.handle_line("add arena:" + copy);
    repl.handle_line("add " + dir.file("nothing.ron"));
    // Truncating the file to an unfinished configuration makes the next reload fail at parsing.
    // The status output then shows the game still running from its first load, with its limit of
    // 16.
    std::ofstream(copy, std::ios::trunc) << "Config(max_clients: None";
    repl.handle_line("reload arena");
    repl.handle_line("status arena");
    // The failed add leaves no game behind, so the status shows only the arena game, with its
    // printed path and privacy unchanged by the failed reload.
    EXPECT_EQ(out.str(),
              "error: add: failed loading config: cannot read file \"" + dir.file("nothing.ron") +
                  "\": No such file or directory\n"
                  "error: reload: failed loading config: invalid config file: 1:25: Unexpected end of RON\n"
                  "Showing status of game server \"arena\":\n"
                  "   path = " + copy + "\n"
                  "   0/16 players\n"
                  "   privacy = local\n");
}

}  // namespace
