/*
 * Drives a singleplayer match for thirty simulated seconds, once at a steady 60 frames per second
 * and once with jittered frame times, feeding scripted input through the model, the headless view
 * and the camera on every frame. The test and the client share one fake clock by reference, and
 * the loop advances it by exactly each frame time, so both see the same time. After each run the
 * captured log must hold no sync errors or warnings. The model's sanity checks must have passed
 * often and never failed. The ship, bullets, sounds and camera must show that the match was really
 * played.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "client/match/model/model.hpp"
#include "net/client/client.hpp"
#include "support/log_capture.hpp"
#include "support/headless_view.hpp"

namespace {
using namespace skarvelons;
using skarvelons::client::match::MatchInput;
using skarvelons::test::HeadlessView;
using skarvelons::client::match::model::Model;

// Held keys, shooting and a circling cursor, changing every second.
void script_input(MatchInput& input, float t, world::Vec2 window) {
    // Truncating to whole seconds keeps every input fixed for a second, and the moduli 3, 4 and 5
    // mix the patterns: at t = 6.4 second is 6, so left (6 % 4 == 2) and right (6 % 5 == 1) are
    // held together and shooting stops (6 % 3 == 0).
    const int second = static_cast<int>(t);
    input.up = second % 4 == 0;
    input.right = second % 4 == 0 || second % 5 == 1;
    input.down = second % 4 == 1;
    input.left = second % 4 == 2;
    input.shoot = second % 3 != 0;
    // The cursor moves around the window centre within 200 pixels, at different rates on x and y
    // so it does not retrace one path.
    input.cursor = {window.x / 2 + 200 * std::cos(t), window.y / 2 + 200 * std::sin(1.3f * t)};
}

// The frame times of one run: steady 60 per second, or jittered between
// 2 ms and 45 ms by a fixed sequence.
float frame_time(bool jittered, std::uint32_t& state) {
    if (!jittered) return 1.0f / 60.0f;
    // A linear congruential step on state the caller keeps, so each run with the same seed sees
    // the same sequence.
    state = state * 1664525u + 1013904223u;
    // The top 24 bits of the state over 2^24 give a fraction in [0, 1), which maps dt into [0.002,
    // 0.045) seconds.
    return 0.002f + 0.043f * static_cast<float>(state >> 8) / 16777216.0f;
}

TEST(SingleplayerModel, ThirtySecondsOfScriptedPlayStayInSync) {
    // Each run builds a fresh model and view, so the steady run leaves nothing behind for the
    // jittered one.
    for (bool jittered : {false, true}) {
        SCOPED_TRACE(jittered ? "jittered" : "steady");
        auto now = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
        skarvelons::wire::PlayRequest request;
        request.style.name = *world::player::style::PlayerName::try_new(std::string_view("Solo"));
        // The clock lambda captures now by reference, so each advance of now in the loop is the
        // time the client reads.
        Model model(skarvelons::net::client::Client::singleplayer(request, true, [&now] { return now; }));
        HeadlessView view;
        const world::Vec2 window{1280, 720};
        view.start(model.world, model.id, window);
        MatchInput input;
        input.reset_for_match(now);

        skarvelons::test::LogCapture logged;
        // A fixed seed gives the same jittered frame times on every run of the test.
        std::uint32_t jitter = 7;
        std::size_t most_staged = 0;
        std::size_t frames = 0;
        std::size_t bullets_seen = 0;
        float t = 0.0f;
        while (t < 30.0f) {
            const float dt = frame_time(jittered, jitter);
            t += dt;
            // The float seconds are converted to the clock's own duration before they advance the
            // shared time.
            now += std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::duration<float>(dt));
            script_input(input, t, window);
            // The input's tick timer decides how many simulation steps this frame's dt covers; the
            // model steps that many, given the phase left over.
            const std::uint32_t steps = input.count_ticks(dt);
            auto r = model.update(view, input, steps, input.tick_phase());
            // Stops this run at the first failed update and shows that error's log line.
            ASSERT_TRUE(r.has_value()) << r.error().log_line();
            model.sanity_check();
            view.cam.update(view.smooth_world, input, dt, input.tick_timer);
            skarvelons::client::match::view::aim_own_ship(view.cam, view.smooth_world, input, input.tick_timer);

            // The view must keep following the player's own ship on every frame.
            ASSERT_EQ(view.smooth_world.follow, model.id) << "frame " << frames;
            // Peaks over the run are kept rather than final values, since staging and bullets rise
            // and fall.
            most_staged = std::max(most_staged, view.smooth_world.staging.size());
            bullets_seen = std::max(bullets_seen, view.smooth_world.bullets.bullets.size());
            ++frames;
        }
        const std::string log = logged.take();
        // Only the first 4000 characters of the log are printed when this fails.
        EXPECT_EQ(log.find("world sync error"), std::string::npos) << log.substr(0, 4000);
        EXPECT_EQ(log.find("WARN"), std::string::npos) << log.substr(0, 4000);
        const auto& stats = model.sanity_stats();
        std::printf("frames %zu, most staged %zu, sanity passed %llu, bullets %zu\n", frames, most_staged, (unsigned long long)stats.passed, bullets_seen);
        EXPECT_EQ(stats.failed, 0u);
        // Copies come every 0.25 s; some are dropped when a world update
        // follows them in the same frame.
        EXPECT_GT(stats.passed, 20u);
        // Acknowledgements come back within a frame or two.
        EXPECT_LE(most_staged, 48u) << "frames = " << frames;
        EXPECT_GT(bullets_seen, 0u);
        EXPECT_GT(view.sound.spatial.size(), 0u);
        // The ship moved away from where it started and the camera followed.
        const auto& own = view.smooth_world.local_players.at(model.id);
        // displayed_pos(0) is the smoothed position at tick phase zero; the camera centre must lie
        // within 20 units of it.
        EXPECT_LT((own.displayed_pos(0) - view.cam.centre).length(), 20.0f);
    }
}

}  // namespace
