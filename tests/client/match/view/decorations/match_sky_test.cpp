// The sky and the exhaust in a real singleplayer match under a private Xvfb:
// the client started with settings that pick a sky preset (and one with the
// cloud framebuffer off), screenshots checked by their colours, and a
// ship thrusting with its exhaust behind it. The screenshots are kept in the
// test's output folder (match-sky-*.png).

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "client/settings/config.hpp"
#include "client/settings/graphics.hpp"
#include "support/child.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/paths.hpp"

namespace skarvelons::match_sky_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using client::settings::SkyPreset;

client::settings::Config sky_settings(SkyPreset preset, bool framebuffer) {
    auto c = client::settings::Config::defaults();
    c.colour = {0, 96, 255};  // a blue ship: warm pixels can only be exhaust
    c.graphics.sky = client::settings::sky_choice::Preset{preset};
    c.graphics.sky_perf.framebuffer = framebuffer;
    return c;
}

std::array<double, 3> sky_mean(const test::ScreenShot& s) {
    std::array<double, 3> m{};
    int n = 0;
    for (std::uint32_t y = 0; y < s.png.height; y += 3)
        for (std::uint32_t x = 0; x < s.png.width; x += 3) {
            const auto c = s.at(x, y);
            m[0] += c.r;
            m[1] += c.g;
            m[2] += c.b;
            ++n;
        }
    for (auto& v : m) v /= n;
    return m;
}

class MatchSky : public test::ClientUnderXvfb {
public:
    // A singleplayer match of a client whose settings are `settings`.
    std::unique_ptr<test::WindowClient> play(test::ClientCopy& copy, const client::settings::Config& settings) {
        auto text = settings.serialise();
        EXPECT_TRUE(text) << text.error();
        if (text) std::ofstream(copy.settings()) << text->text;
        return start(copy, {"play", "--singleplayer"}, {{"ALSOFT_DRIVERS", "null"}});
    }
    // A drawn frame of the match once its sky is steady: its stars have
    // faded in, and two frames in a row look alike (the clouds drift slowly).
    test::ScreenShot steady_sky(const std::string& keep_as) {
        test::ScreenShot last = frame_when([](const test::ScreenShot& s) {
            return test::count_where(s, 0, 0, s.png.width, s.png.height, [](auto c) { return c.r + c.g + c.b > 30; }) > 1000;
        });
        return frame_when([&](const test::ScreenShot& s) {
            const auto a = sky_mean(last), b = sky_mean(s);
            last = s;
            return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]) < 1.0;
        }, keep_as);
    }
};

// Each preset's own look, with and without the cloud image, is drawn and
// checked at the sky's level (DecorationSkyGl). Here the settings reach the
// sky of a real match: two clients with two presets, one of them drawing its
// clouds straight into the frame, each show their own colours.
TEST_F(MatchSky, TheChosenPresetAndTheDirectCloudPathShowTheirOwnSky) {
    struct Case {
        const char* name;
        SkyPreset preset;
        bool framebuffer;
    };
    const std::vector<Case> cases{{"fire", SkyPreset::Fire, true}, {"galaxy-no-framebuffer", SkyPreset::Galaxy, false}};
    std::vector<std::array<double, 3>> means;
    for (const auto& c : cases) {
        test::ClientCopy copy(std::string("sky-") + c.name, test::match_data_files());
        auto client = play(copy, sky_settings(c.preset, c.framebuffer));
        ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << c.name << client->err();
        tool({"mousemove", "1100", "360"});
        const auto s = steady_sky(std::string("match-sky-") + c.name + ".png");
        ASSERT_TRUE(s.png.ok) << c.name;
        means.push_back(sky_mean(s));
        ASSERT_TRUE(tool({"key", "Escape"}));
        EXPECT_EQ(client->wait(), 0) << c.name << client->err();
        EXPECT_EQ(client->err().find("ERROR"), std::string::npos) << c.name << client->err();
    }
    const auto& fire = means[0];
    const auto& galaxy = means[1];
    EXPECT_GT(fire[0], 2 * fire[2]) << "fire is red and yellow";
    // Without the off-screen image a purple sky, drawn straight into the
    // frame (each match starts its clouds at random places, so only the
    // kind of colour compares).
    EXPECT_GT(galaxy[0], galaxy[1] + 5) << "galaxy is purple";
    EXPECT_GT(galaxy[2], galaxy[1] + 5);
    double d = 0;
    for (int k = 0; k < 3; ++k) d += std::abs(fire[k] - galaxy[k]);
    EXPECT_GT(d, 3.0) << "the two presets look alike";
}

TEST_F(MatchSky, AThrustingShipLeavesGlowingExhaustBehindIt) {
    test::ClientCopy copy("sky-exhaust", test::match_data_files());
    auto client = play(copy, sky_settings(SkyPreset::Night, true));
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    // The ship faces the pointer on its right; exhaust leaves to the left.
    ASSERT_TRUE(tool({"mousemove", "1200", "360"}));
    const auto warm = [](test::ScreenRgb c) { return c.r > 150 && c.b < 110 && c.r > c.b + 80; };
    const auto idle = steady_sky("match-sky-idle.png");
    const int idle_warm = test::count_where(idle, 440, 260, 640, 460, warm);
    ASSERT_TRUE(tool({"keydown", "w"}));
    // Frames come slowly on a busy machine: look until the exhaust shows.
    const auto thrusting = frame_when(
        [&](const test::ScreenShot& s) { return test::count_where(s, 440, 260, 640, 460, warm) >= 40; },
        "match-sky-exhaust.png");
    ASSERT_TRUE(tool({"keyup", "w"}));
    EXPECT_LT(idle_warm, 10);
    EXPECT_GE(test::count_where(thrusting, 440, 260, 640, 460, warm), 40);
    // Nothing warm ahead of the ship.
    EXPECT_LT(test::count_where(thrusting, 680, 260, 880, 460, warm), 10);
    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

}  // namespace
}  // namespace skarvelons::match_sky_test
