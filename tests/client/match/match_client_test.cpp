// The real client in a match under a private Xvfb: the singleplayer game as
// drawn, movement seen by the camera, Escape out of the match, and long runs
// with the server's sanity copies against the game inside the process and a
// dedicated server on loopback, and the orderly end after a damaged asset.
// Each run uses its own copy of the executable with its own data folder.

#include <gtest/gtest.h>

#include <cmath>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "net/klev/conn/conn.hpp"
#include "net/runtime/runtime.hpp"
#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"
#include "support/child.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/dedicated_server.hpp"
#include "support/paths.hpp"
#include "support/quic_endpoints.hpp"
#include "support/soak.hpp"
#include "support/temp_dir.hpp"
#include "wire/klev/vu30.hpp"
#include "wire/message/message.hpp"

namespace skarvelons::match_client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The default ship colour (255, 63, 31) shaded by the ship's texture.
bool ship_red(test::ScreenRgb c) { return c.r > 90 && c.r > 2 * c.g && c.r > 2 * c.b; }
bool lit(test::ScreenRgb c) { return c.r + c.g + c.b > 45; }

// The x and y of a "Cursor: World = [x, y]" line.
std::optional<std::pair<float, float>> cursor_world(const std::string& line) {
    static const std::regex pattern(R"(Cursor: World = \[([-0-9.e]+), ([-0-9.e]+)\])");
    std::smatch m;
    if (!std::regex_search(line, m, pattern)) return std::nullopt;
    return std::pair{std::stof(m[1].str()), std::stof(m[2].str())};
}

std::size_t occurrences(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (auto at = text.find(needle); at != std::string::npos; at = text.find(needle, at + 1)) ++n;
    return n;
}

class MatchClient : public test::ClientUnderXvfb {
public:
    std::unique_ptr<test::WindowClient> start_match(const test::ClientCopy& copy, std::vector<std::string> args) {
        args.insert(args.begin(), "play");
        return start(copy, args, {{"ALSOFT_DRIVERS", "null"}});
    }

    // The world position under the window's centre, through PrintPos (the
    // right mouse button), read from the line it logs.
    std::optional<std::pair<float, float>> centre_position(test::Child& client) {
        const std::size_t before = occurrences(client.err(), "Cursor: World = ");
        if (!tool({"mousemove", "640", "360", "click", "3"})) return std::nullopt;
        const auto line = client.wait_for_nth_err("Cursor: World = ", before + 1);
        if (!line) return std::nullopt;
        return cursor_world(*line);
    }

    // Play until ten sanity copies have passed, however long a loaded
    // machine takes (the deadline is for a game that is stuck): the movement
    // keys in turn, shooting half of the time, the pointer moving round the
    // ship, each key held for half a second. One xdotool run presses and one
    // releases: each run costs a process start.
    void play_until_checked(test::Child& client, int deadline_seconds) {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(deadline_seconds);
        const std::vector<std::string> keys{"d", "w", "a", "s"};
        for (int i = 0; occurrences(client.err(), "sanity check passed") < 10 &&
                        std::chrono::steady_clock::now() < deadline;
             ++i) {
            const std::string& k = keys[(i / 2) % keys.size()];
            std::vector<std::string> press{"mousemove", std::to_string(400 + (i * 97) % 480),
                                           std::to_string(200 + (i * 61) % 320), "keydown", k};
            std::vector<std::string> release{"keyup", k};
            if (i % 2 == 0) {
                press.insert(press.end(), {"keydown", "space"});
                release.insert(release.end(), {"keyup", "space"});
            }
            ASSERT_TRUE(tool(press));
            std::this_thread::sleep_for(500ms);
            ASSERT_TRUE(tool(release));
        }
    }
};

TEST_F(MatchClient, SingleplayerShowsTheMapAndTheShipFollowsMovementAndEscapeLeaves) {
    test::ClientCopy copy("match-singleplayer", test::match_data_files());
    auto client = start_match(copy, {"--singleplayer"});
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();

    // The own ship sits in the middle of the window, the block map around it.
    auto ship_shown = [](const test::ScreenShot& s) { return test::count_where(s, 600, 320, 680, 400, ship_red) > 40; };
    test::ScreenShot s = frame_when(ship_shown, "match-singleplayer.png");
    ASSERT_TRUE(s.png.ok);
    EXPECT_GT(test::count_where(s, 600, 320, 680, 400, ship_red), 40) << client->err();
    const int lit_pixels = test::count_where(s, 0, 0, s.png.width, s.png.height, lit);
    EXPECT_GT(lit_pixels, 1280 * 720 / 100);
    EXPECT_LT(lit_pixels, 1280 * 720);

    // Holding a movement key moves the ship and the camera with it. The ship
    // spawns at a random free place, where a block may stand right next to
    // it: each key is tried in turn until the ship has gone a way. A busy
    // machine runs the world behind time: a key is held for up to about 6 s.
    auto before = centre_position(*client);
    ASSERT_TRUE(before) << client->err();
    auto distance = [&](const std::optional<std::pair<float, float>>& p) {
        return p ? std::hypot(p->first - before->first, p->second - before->second) : 0.0f;
    };
    std::optional<std::pair<float, float>> after;
    for (const char* key : {"d", "w", "a", "s"}) {
        ASSERT_TRUE(tool({"keydown", key}));
        for (int i = 0; i < 30 && distance(after) <= 1.0f; ++i) {
            std::this_thread::sleep_for(200ms);
            after = centre_position(*client);
        }
        ASSERT_TRUE(tool({"keyup", key}));
        if (distance(after) > 1.0f) break;
    }
    ASSERT_TRUE(after) << client->err();
    EXPECT_GT(distance(after), 1.0f) << client->err();
    // The map moved on screen: the two pictures differ away from the ship.
    const auto changed = [&s](const test::ScreenShot& moved) {
        int n = 0;
        for (std::uint32_t y = 0; y < 720; y += 4)
            for (std::uint32_t x = 0; x < 1280; x += 4)
                if ((x < 560 || x > 720 || y < 280 || y > 440) && !test::close_to(s.at(x, y), moved.at(x, y), 0))
                    ++n;
        return n;
    };
    test::ScreenShot moved =
        frame_when([&](const test::ScreenShot& m) { return changed(m) > 500; }, "match-singleplayer-moved.png");
    EXPECT_GT(changed(moved), 500);

    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
    EXPECT_NE(client->err().find("shutting down"), std::string::npos) << client->err();
}

// A damaged asset, found when the match view is built, ends the client in
// order: the error line names the file, the status is 1 (no abort), and the
// server sees the player leave at once instead of keeping it until its idle
// time-out of 30 s. Each kind of damaged asset is in match_renderer_assets_test.cpp.
TEST_F(MatchClient, ADamagedAssetEndsTheClientInOrderAndTheServerSeesThePlayerLeave) {
    test::DedicatedServer server({test::source_dir() + "/configs/default.ron"});
    test::ClientCopy copy("match-damaged-asset", test::match_data_files());
    const fs::path bullet = copy.dir / "data" / "textures" / "bullet.png";
    fs::resize_file(bullet, fs::file_size(bullet) / 2);
    auto client = start_match(copy, {"127.0.0.1", "-p", std::to_string(server.port())});
    EXPECT_EQ(client->wait(), 1) << client->err();
    const std::string err = client->err();
    EXPECT_NE(err.find(" ERROR  skarvelons] failed starting multiplayer: cannot load texture " + bullet.string() + ": "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("shutting down"), std::string::npos) << err;

    ASSERT_TRUE(server.child().wait_for_err(") joined")) << server.child().err();
    // Well within the idle time-out.
    EXPECT_TRUE(server.child().wait_for_err(") left", 15s)) << server.child().err();
    EXPECT_EQ(server.child().err().find("disconnected with an error"), std::string::npos) << server.child().err();
}

// Sanity copies compared every time the server sends one (a copy followed by
// an update in the same frame is skipped), through movement and shooting:
// passes, and not one world sync error. The long play is the model's soaks'
// (SingleplayerModel on a moved clock, DedicatedModel over QUIC); here the
// whole client's paths are proven in sync: play goes on until ten copies
// have passed.
void expect_in_sync(test::Child& client) {
    const std::string err = client.err();
    EXPECT_GE(occurrences(err, "sanity check passed"), 10u) << err;
    EXPECT_EQ(occurrences(err, "world sync error"), 0u) << err;
    EXPECT_EQ(occurrences(err, "disconnect"), 0u) << err;
}

TEST_F(MatchClient, SingleplayerPlayStaysInSync) {
    test::ClientCopy copy("match-sanity", test::match_data_files());
    auto client = start_match(copy, {"--singleplayer", "--sanity-checks"});
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    play_until_checked(*client, test::soak_seconds(300));
    expect_in_sync(*client);
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

TEST_F(MatchClient, PlayAgainstADedicatedServerStaysInSync) {
    test::TempDir dir;
    const std::string config = dir.file("arena.ron");
    std::ofstream(config) << "(world: (size: (120, 120)), blocks: (block_size: 2, grid_size: (60, 60), ops: "
                             "[WhiteNoise(seed: 3), Constant(0.92), Sub]), max_clients: Some(4))";
    test::DedicatedServer server({"--sanity-checks", config});

    test::ClientCopy copy("match-dedicated", test::match_data_files());
    auto client = start_match(copy, {"127.0.0.1", "-p", std::to_string(server.port()), "--sanity-checks"});
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    auto ship_shown = [](const test::ScreenShot& s) { return test::count_where(s, 600, 320, 680, 400, ship_red) > 40; };
    test::ScreenShot s = frame_when(ship_shown, "match-dedicated.png");
    EXPECT_GT(test::count_where(s, 600, 320, 680, 400, ship_red), 40) << client->err();
    EXPECT_GT(test::count_where(s, 0, 0, 1280, 720, lit), 1280 * 720 / 100) << client->err();
    play_until_checked(*client, test::soak_seconds(300));
    expect_in_sync(*client);
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

// A server that lets one client join a real world, then, when told, sends it
// bytes that are no world message: the client's stream fails.
class BrokenServer {
public:
    BrokenServer() {
        auto ep = test::try_server_endpoint(runtime_.executor(), net::quic::transport_config(net::quic::TransportMode::Normal),
                                            asio::ip::make_address("127.0.0.1"));
        if (!ep) throw std::runtime_error(ep.error());
        endpoint_ = *ep;
        auto config = rules::deserialise_config(
            "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]))");
        if (!config) throw std::runtime_error(config.error());
        auto made = rules::Server::try_new(std::move(*config), "broken.ron", false);
        if (!made) throw std::runtime_error(made.error());
        welcome_.id = world::PlayerId{0};
        welcome_.world = made->world.clone();
        welcome_.block_size = utils::NonZeroU32::must(made->compressed_blocks.block_size);
        welcome_.width = made->compressed_blocks.width;
        welcome_.height = made->compressed_blocks.height;
        welcome_.runs = made->compressed_blocks.runs;
        joining_ = asio::co_spawn(runtime_.executor(), join(), asio::use_future);
    }
    ~BrokenServer() {
        endpoint_.close(0, "");
        runtime_.shutdown();
    }

    std::uint16_t port() const { return endpoint_.local_address().port(); }

    // Waits for the client to have joined, then breaks its world stream.
    std::expected<void, std::string> break_stream() {
        if (joining_.wait_for(30s) != std::future_status::ready) return std::unexpected("nobody joined");
        if (auto joined = joining_.get(); !joined) return joined;
        return asio::co_spawn(runtime_.executor(), send_garbage(), asio::use_future).get();
    }

private:
    asio::awaitable<std::expected<void, std::string>> join() {
        namespace conn = net::klev::conn;
        namespace msg = wire::message;
        auto c = co_await endpoint_.accept();
        if (!c) co_return std::unexpected("no connection");
        conn::ConnectionHandle handle(*c);
        auto stream = co_await handle.accept_stream();
        if (!stream) co_return std::unexpected("no stream");
        auto received = co_await conn::server_recv(stream->receiver, std::move(stream->sender));
        if (!received) co_return std::unexpected(received.error().to_string());
        const std::uint32_t index = received->response.index();
        // Named values: g++ 12 destroys some temporaries of a co_await twice.
        auto success = wire::klev::init::RawResponse::success(index);
        auto answered = co_await received->response.send_unflushed(std::move(success));
        if (!answered) co_return std::unexpected(answered.error().to_string());
        world_ = std::move(received->response).into_sender();
        const msg::WorldMessage welcome{std::move(welcome_)};
        auto welcomed = co_await world_.send(welcome);
        if (!welcomed) co_return std::unexpected(welcomed.error().to_string());
        // The second stream shows with its first message.
        auto second = co_await handle.open_stream();
        if (!second) co_return std::unexpected(second.error().to_string());
        const msg::MiscMessage count{msg::misc_message::SpectatorCount{0}};
        auto counted = co_await second->sender.send(count);
        if (!counted) co_return std::unexpected(counted.error().to_string());
        connection_ = *c;
        misc_.emplace(std::move(*second));
        inputs_.emplace(std::move(stream->receiver));
        co_return std::expected<void, std::string>{};
    }

    asio::awaitable<std::expected<void, std::string>> send_garbage() {
        // One byte that is no variant of a world message.
        std::vector<std::uint8_t> frame;
        wire::klev::vu30::extend_vu30(frame, 1);
        frame.push_back(0xff);
        auto w = co_await world_.write(frame);
        if (!w) co_return std::unexpected(w.error().to_string());
        auto f = co_await world_.flush();
        if (!f) co_return std::unexpected(f.error().to_string());
        co_return std::expected<void, std::string>{};
    }

    net::runtime::Runtime runtime_{2};
    net::quic::Endpoint endpoint_;
    wire::message::world_message::InitWorld welcome_;
    std::future<std::expected<void, std::string>> joining_;
    net::quic::Connection connection_;
    net::klev::conn::Sender world_;
    std::optional<net::klev::conn::Stream> misc_;
    std::optional<net::klev::conn::Receiver> inputs_;
};

// A match that the connection ends is an error of `play`: the process ends
// with status 1 and the reason, after the same orderly shut-down as any other.
TEST_F(MatchClient, AMatchEndedByAServerErrorEndsPlayWithStatusOne) {
    BrokenServer server;
    test::ClientCopy copy("match-broken", test::match_data_files());
    auto client = start_match(copy, {"127.0.0.1", "-p", std::to_string(server.port())});
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    auto broken = server.break_stream();
    ASSERT_TRUE(broken) << broken.error();
    EXPECT_EQ(client->wait(), 1) << client->err();
    const std::string err = client->err();
    EXPECT_NE(err.find("WARN  skarvelons::playing] server error and disconnection: deserialisation: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("ERROR  skarvelons] failed starting multiplayer: server error and disconnection: "
                       "deserialisation: "),
              std::string::npos)
        << err;
    EXPECT_NE(err.find("shutting down"), std::string::npos) << err;
}

}  // namespace
}  // namespace skarvelons::match_client_test
