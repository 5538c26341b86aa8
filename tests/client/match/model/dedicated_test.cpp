// The client model against the real dedicated server over loopback QUIC,
// with sanity copies: scripted play in real time, steady frames for its first
// half and jittered ones after (support/soak.hpp: how long).
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <memory>
#include <string>
#include <thread>

#include "client/match/model/model.hpp"
#include "net/client/multiplayer.hpp"
#include "net/runtime/runtime.hpp"
#include "support/dedicated_server.hpp"
#include "support/headless_view.hpp"
#include "support/log_capture.hpp"
#include "support/soak.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace skarvelons;
using skarvelons::client::match::MatchInput;
using skarvelons::test::HeadlessView;
using skarvelons::client::match::model::Model;

// Starts a dedicated server with sanity checks, joins it through the multiplayer handshake, and
// drives model, headless view and camera frame by frame in real time. Passing needs no sync error,
// no WARN line, no failed copy and more than ten passed copies.
TEST(DedicatedModel, ScriptedPlayOverQuicStaysInSync) {
    test::TempDir dir;
    const std::string config = dir.file("arena.ron");
    std::ofstream(config) << "(world: (size: (120, 120)), blocks: (block_size: 2, grid_size: (60, 60), ops: "
                             "[WhiteNoise(seed: 3), Constant(0.92), Sub]), max_clients: Some(4))";
    test::DedicatedServer server({"--sanity-checks", config});

    skarvelons::net::runtime::Runtime runtime{2};
    auto endpoint = skarvelons::net::quic::client_endpoint(runtime.executor());
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
    skarvelons::wire::PlayRequest request;
    request.style.name = *world::player::style::PlayerName::try_new(std::string_view("Remote"));
    // The join runs as a coroutine on the runtime, and get() blocks the test thread until it has
    // finished.
    auto joined = asio::co_spawn(runtime.executor(),
                                 skarvelons::net::client::multiplayer(*endpoint, "127.0.0.1", server.port(), request, true),
                                 asio::use_future)
                      .get();
    ASSERT_TRUE(joined.has_value()) << joined.error();
    EXPECT_TRUE(joined->client.stream->is_networked());

    // The model is boxed so it can be destroyed at the end, before the endpoint closes.
    auto model_box = std::make_unique<Model>(std::move(*joined));
    Model& model = *model_box;
    HeadlessView view;
    const world::Vec2 window{1280, 720};
    view.start(model.world, model.id, window);
    MatchInput input;
    input.reset_for_match();

    skarvelons::test::LogCapture logged;
    std::size_t most_staged = 0;
    std::uint32_t jitter = 11;
    // The run lasts soak_seconds(12) seconds, and jitter starts at half of that.
    const float seconds = static_cast<float>(test::soak_seconds(12));
    const auto begin = std::chrono::steady_clock::now();
    for (;;) {
        const float t = std::chrono::duration<float>(std::chrono::steady_clock::now() - begin).count();
        if (t >= seconds) break;
        // Steady frames for the first half, jittered ones after.
        float pause = 1.0f / 60.0f;
        if (t >= seconds / 2) {
            // A linear congruential step. jitter >> 8 keeps 24 bits, so dividing by 2^24 gives a
            // value in [0, 1), and the pause ranges from 2 ms to just under 42 ms.
            jitter = jitter * 1664525u + 1013904223u;
            pause = 0.002f + 0.04f * static_cast<float>(jitter >> 8) / 16777216.0f;
        }
        std::this_thread::sleep_for(std::chrono::duration<float>(pause));
        // Inputs change once per whole second. At second 0, up and right are held and shooting is
        // off (0 % 3 == 0); at second 1, right (1 % 5 == 1) and down are held and shooting is on.
        const int second = static_cast<int>(t);
        input.up = second % 4 == 0;
        input.right = second % 4 == 0 || second % 5 == 1;
        input.down = second % 4 == 1;
        input.left = second % 4 == 2;
        input.shoot = second % 3 != 0;
        // The cursor moves round the window centre on a 200-pixel path, with different speeds on x
        // and y.
        input.cursor = {640 + 200 * std::cos(t), 360 + 200 * std::sin(1.3f * t)};

        const float dt = input.frame_time();
        // The number of steps and the tick phase handed to the model come from the measured frame
        // time dt.
        const std::uint32_t steps = input.count_ticks(dt);
        auto r = model.update(view, input, steps, input.tick_phase());
        ASSERT_TRUE(r.has_value()) << r.error().log_line();
        // Each frame's pending server copy is compared after the update, and the result is counted
        // in sanity_stats, which is checked after the loop.
        model.sanity_check();
        view.cam.update(view.smooth_world, input, dt, input.tick_timer);
        skarvelons::client::match::view::aim_own_ship(view.cam, view.smooth_world, input, input.tick_timer);
        // While the own ship exists, the view must keep following it.
        if (model.world.players.contains(model.id)) {
            ASSERT_EQ(view.smooth_world.follow, model.id);
        }
        // The largest staging size seen over the run is held to 240 below.
        most_staged = std::max(most_staged, view.smooth_world.staging.size());
    }
    const std::string log = logged.take();
    EXPECT_EQ(log.find("world sync error"), std::string::npos) << log.substr(0, 4000);
    EXPECT_EQ(log.find("WARN"), std::string::npos) << log.substr(0, 4000);
    EXPECT_TRUE(model.world.players.contains(model.id));
    EXPECT_EQ(model.sanity_stats().failed, 0u);
    EXPECT_GT(model.sanity_stats().passed, 10u);
    // On loopback the server acknowledges within a few frames.
    EXPECT_LE(most_staged, 240u);
    std::printf("most staged %zu, sanity passed %llu\n", most_staged,
                static_cast<unsigned long long>(model.sanity_stats().passed));

    // Leave as the client does: the connection goes with the model, then the
    // endpoint closes and settles before the runtime ends.
    model_box.reset();
    endpoint->close(0, "");
    asio::co_spawn(runtime.executor(), endpoint->wait_idle(std::chrono::seconds(5)), asio::use_future).get();
}

}  // namespace
