// The HUD drawn into a real window under a private Xvfb and read back: the
// bars, the ammunition image with its count, the labels, the timer, the
// scores and the text panel; the hidden HUD; the history's fade.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <vector>

#include "client/gui/fonts.hpp"
#include "client/match/view/hud/hud.hpp"
#include "client/match/view/hud/scores.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/world_builder.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::client::match::view::hud {
namespace {

namespace fs = std::filesystem;
namespace gl = client::platform::gl;
using namespace std::chrono_literals;

struct HudShot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    std::array<int, 3> at(std::uint32_t x, std::uint32_t y) const {
        const auto* p = &rgba[(std::size_t{y} * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    template <class P>
    int count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, P pred) const {
        int n = 0;
        for (std::uint32_t y = y0; y < y1 && y < height; ++y)
            for (std::uint32_t x = x0; x < x1 && x < width; ++x)
                if (pred(at(x, y))) ++n;
        return n;
    }
    int max_red(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1) const {
        int m = 0;
        for (std::uint32_t y = y0; y < y1 && y < height; ++y)
            for (std::uint32_t x = x0; x < x1 && x < width; ++x) m = std::max(m, at(x, y)[0]);
        return m;
    }
    void save(const std::string& name) const {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
        test::write_png(test::output_file(name), width, height, 2, 8, rgb);
        std::cerr << "screenshot: " << fs::absolute(name).string() << "\n";
    }
};

bool hud_near(std::array<int, 3> c, std::array<int, 3> want, int tolerance) {
    return std::abs(c[0] - want[0]) <= tolerance && std::abs(c[1] - want[1]) <= tolerance &&
           std::abs(c[2] - want[2]) <= tolerance;
}

// A match seen from a camera at the origin showing 40 x 22.5 units in a
// 1280 x 720 window: 32 pixels per unit.
struct HudScene {
    world::World world = test::world_of_size(200, 200);
    world::smooth::SmoothWorld smooth;
    Camera camera;
    net::client::Client client;
    FrameInput in;
    const gl::DrawParams params{gl::alpha_blending};

    HudScene() {
        auto add = [&](std::uint32_t id, world::Vec2 pos, float health, world::colour::Colour colour) {
            world::smooth::LocalPlayer lp;
            lp.ship = test::ship_at(pos);
            lp.ship.style.colour = colour;
            lp.ship.ammo = world::player::AmmoCount(123456);
            lp.health_level = health;
            smooth.local_players.emplace(test::pid(id), lp);
            world.players[test::pid(id)] = lp.ship;
        };
        add(1, {-10.0f, 0.0f}, 0.25f, {255, 0, 0});
        add(2, {0.0f, 0.0f}, 0.75f, {0, 255, 0});
        smooth.follow = test::pid(2);
        world.teams.push_back(world::Team{utils::ArcStr("Red"), {255, 0, 0}});
        world::Powerup p;
        p.pos = {10.0f, 0.0f};
        p.typ = world::PowerupType::Speed;
        world.powerups.push_back(p);
        client.scores.teams.scores[world::TeamId(0)] = 7;
        wire::timer::Timer t;
        t.now = 3725.5;
        t.limit = 1e9;
        client.timer = net::client::ClientTimer{t, t.now};
        camera.centre = {0.0f, 0.0f};
        camera.view_size = {40.0f, 22.5f};
        in.world = &world;
        in.smooth = &smooth;
        in.camera = &camera;
        in.client = &client;
        in.params = &params;
        in.dt = 1.0f / 60.0f;
        in.window_pixels = {1280.0f, 720.0f};
        in.powerup_labels = true;
        in.powerup_colours[0] = world::colour::Colour(255, 255, 0);
        in.now = std::chrono::steady_clock::time_point{} + 1000s;
    }
};

// Runs `draws` inside one redraw of a real window; each call of `frame`
// clears to dark blue, draws the HUD and reads the frame back.
void with_hud_window(const std::function<void(client::gui::Gui&, Hud&, const std::function<HudShot(std::function<void(const client::platform::Frame&)>)>&)>& body) {
    SKARVELONS_START_XVFB(xvfb);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    const fs::path root = fs::path(test::exe_path()).parent_path();
    auto settings = client::settings::Config::defaults();
    settings.accessibility.scale_factor = 1.0f;
    auto setup = client::shell::setup_graphics(*loop, root, settings);
    ASSERT_TRUE(setup) << setup.error();
    auto& display = setup->display;
    auto result = client::platform::EventLoop::run(std::move(*loop), [&](const client::platform::LoopEvent& e,
                                                                 client::platform::ActiveLoop& active) {
        if (e.kind != client::platform::LoopEvent::Kind::Window ||
            e.window.kind != client::platform::WindowEvent::Kind::RedrawRequested || active.exiting())
            return;
        Hud hud = Hud::try_create(root / "data").value();
        body(setup->gui, hud, [&](std::function<void(const client::platform::Frame&)> draw) {
            client::platform::Frame frame = display.begin_frame();
            gl::clear(frame, {0.0f, 0.0f, 96.0f / 255.0f, 1.0f});
            draw(frame);
            HudShot shot{frame.width, frame.height, display.read_pixels(0, 0, frame.width, frame.height)};
            EXPECT_TRUE(display.finish_frame(frame));
            return shot;
        });
        active.exit();
    });
    EXPECT_TRUE(result) << (result ? "" : result.error());
}

TEST(HudDraw, BarsAmmunitionLabelsTimerScoresAndPanel) {
    with_hud_window([](client::gui::Gui& gui, Hud& hud, const auto& frame) {
        HudScene s;
        hud.text.add_server_text(wire::message::text_output::Notice{wire::message::Text::new_truncate("welcome")},
                                 s.in.now - 1s);
        s.in.frame = nullptr;
        const HudShot shot = frame([&](const client::platform::Frame& f) {
            s.in.frame = &f;
            hud.render(gui, s.in);
        });
        shot.save("hud_draw_test.png");
        ASSERT_EQ(shot.width, 1280u);
        const auto background = shot.at(2, 300);
        EXPECT_TRUE(hud_near(background, {0, 0, 96}, 2)) << background[0] << "," << background[1] << "," << background[2];

        // Ship 1's bar: x 304..336, y 316..320; opaque orange-red up to a
        // quarter, faint after.
        EXPECT_TRUE(hud_near(shot.at(307, 318), {223, 112, 12}, 8));
        EXPECT_TRUE(hud_near(shot.at(330, 318), {64, 32, 72}, 8));
        EXPECT_TRUE(hud_near(shot.at(320, 313), background, 2));  // above it
        // The followed ship has no bar over it but the large one at the bottom
        // centre: x 540..740, 15 to 30 pixels above the bottom, filled to 3/4.
        EXPECT_TRUE(hud_near(shot.at(640, 318), background, 2));
        EXPECT_TRUE(hud_near(shot.at(600, 697), {112, 223, 12}, 8));
        EXPECT_TRUE(hud_near(shot.at(720, 697), {32, 64, 72}, 8));
        EXPECT_TRUE(hud_near(shot.at(745, 697), background, 2));
        EXPECT_TRUE(hud_near(shot.at(600, 688), background, 2));

        // The ammunition image (64 x 48 points) above the bar, 45 points
        // from the bottom: brass and copper pixels, with the count in white
        // in its bottom-right corner.
        auto brass = [](std::array<int, 3> c) { return c[0] > 120 && c[1] > 80 && c[2] < 90 && c[0] > c[2] + 60; };
        EXPECT_GT(shot.count(608, 627, 672, 675, brass), 600);
        EXPECT_EQ(shot.count(540, 560, 600, 627, brass), 0);
        auto white = [](std::array<int, 3> c) { return c[0] > 220 && c[1] > 220 && c[2] > 220; };
        EXPECT_GT(shot.count(640, 655, 668, 671, white), 5);
        EXPECT_EQ(shot.count(608, 627, 640, 650, white), 0);

        // Ship 1's label, centred 18 points above a point 1.75 over the ship
        // (anchor 320, 286), on a darkened rectangle; its text in the light
        // form of the readable red (255, 164, 164).
        auto label_text = [](std::array<int, 3> c) { return c[0] > 150 && c[1] > 90 && c[0] > c[2] + 30; };
        EXPECT_GT(shot.count(290, 276, 350, 296, label_text), 10);
        EXPECT_TRUE(hud_near(shot.at(320, 278), {0, 0, 48}, 3) || label_text(shot.at(320, 278)));
        // The power-up label "Speed" in light yellow at (640 + 320, ...).
        auto light_yellow = [](std::array<int, 3> c) { return c[0] > 180 && c[1] > 180 && c[2] < 170; };
        EXPECT_GT(shot.count(930, 320, 990, 350, light_yellow), 10);

        // Timer in grey at the top right, scores heading at the top left.
        auto grey = [](std::array<int, 3> c) { return c[0] > 180 && std::abs(c[0] - c[1]) < 8 && c[2] > 150; };
        EXPECT_GT(shot.count(1000, 14, 1266, 40, grey), 50);
        EXPECT_EQ(shot.count(1266, 0, 1280, 60, grey), 0);
        EXPECT_GT(shot.count(14, 14, 200, 40, grey), 50);

        // The text panel: "welcome" in white, the status line ending in green.
        EXPECT_GT(shot.count(0, 640, 520, 690, white), 20);
        auto green = [](std::array<int, 3> c) { return c[1] > 200 && c[0] < 160 && c[2] < 170; };
        EXPECT_GT(shot.count(200, 690, 520, 720, green), 30);
        EXPECT_EQ(shot.count(0, 0, 1280, 600, green), 0);
    });
}

TEST(HudDraw, HiddenHudShowsOnlyPowerupLabelsWhenBothSettingsAreOn) {
    with_hud_window([](client::gui::Gui& gui, Hud& hud, const auto& frame) {
        HudScene s;
        s.in.hud_shown = false;
        s.in.powerup_labels_hud_hidden = true;
        const HudShot shot = frame([&](const client::platform::Frame& f) {
            s.in.frame = &f;
            hud.render(gui, s.in);
        });
        const auto background = shot.at(2, 300);
        auto other = [&](std::array<int, 3> c) { return !hud_near(c, background, 2); };
        auto light_yellow = [](std::array<int, 3> c) { return c[0] > 180 && c[1] > 180 && c[2] < 170; };
        EXPECT_GT(shot.count(930, 320, 990, 350, light_yellow), 10);
        // Nothing anywhere but around the power-up label.
        EXPECT_EQ(shot.count(0, 0, 900, 720, other), 0);
        EXPECT_EQ(shot.count(1000, 0, 1280, 720, other), 0);

        s.in.powerup_labels_hud_hidden = false;
        const HudShot empty = frame([&](const client::platform::Frame& f) {
            s.in.frame = &f;
            hud.render(gui, s.in);
        });
        EXPECT_EQ(empty.count(0, 0, 1280, 720, other), 0);
    });
}

TEST(HudDraw, HistoryFadesAfterItsTimeAndComesBackWhenTheInputOpens) {
    with_hud_window([](client::gui::Gui& gui, Hud& hud, const auto& frame) {
        HudScene s;
        s.smooth.follow.reset();  // nothing followed: no image or bar at the bottom
        s.client.timer.reset();
        s.client.scores = {};
        s.in.powerup_labels = false;
        auto line = [&](std::chrono::seconds age) {
            hud.text.reset();
            hud.text.add_server_text(
                wire::message::text_output::Notice{wire::message::Text::new_truncate("welcome welcome welcome")},
                s.in.now - age);
        };
        auto draw = [&] {
            return frame([&](const client::platform::Frame& f) {
                s.in.frame = &f;
                hud.render(gui, s.in);
            });
        };
        // The history line's letters sit right of the prompt, above the
        // status line: the brightest red there.
        auto brightest = [](const HudShot& shot) { return shot.max_red(40, 600, 400, 690); };
        line(1s);
        const int fresh = brightest(draw());
        line(59s);
        const int fading = brightest(draw());
        line(61s);
        const int gone = brightest(draw());
        EXPECT_GT(fresh, 230);
        EXPECT_GT(fading, 90);
        EXPECT_LT(fading, 170);
        EXPECT_LT(gone, 5);

        // Opening the input: after the fade every line shows fully again on
        // the darkened panel.
        hud.text.open(text_io::TextInputMode::TeamChat);
        s.in.dt = 1.0f;
        const HudShot open = draw();
        open.save("hud_draw_test_open.png");
        EXPECT_GT(brightest(open), 230);
        EXPECT_TRUE(hud_near(open.at(300, 700), {0, 0, 36}, 3));  // black at alpha 159 over the blue
    });
}

// The scores window is as wide as its rows are drawn: the own player's row,
// with 8 points of space before each of its two sections (the score and the
// name), shows the whole of a 20-character name, 16 points further right
// than the same row of another player.
TEST(HudDraw, TheScoresWindowShowsTheOwnRowWholeWithItsIndent) {
    with_hud_window([](client::gui::Gui& gui, Hud& hud, const auto& frame) {
        HudScene s;
        s.client.scores = {};
        const std::string name = "Alexander Longername";
        ASSERT_EQ(name.size(), 20u);
        for (std::uint32_t id : {1u, 2u}) {
            // One colour for both, so that their rows differ by place only.
            s.world.players[test::pid(id)].style.name = *world::player::style::PlayerName::try_new(name);
            s.world.players[test::pid(id)].style.colour = world::colour::Colour(255, 0, 0);
            s.client.scores.players.scores[test::pid(id)] = 0;
        }
        float plain = 0.0f, indented = 0.0f;
        const HudShot shot = frame([&](const client::platform::Frame& f) {
            s.in.frame = &f;
            hud.render(gui, s.in);
            ImFont* font = client::gui::font(client::gui::Family::Scores, 14.0f);
            const scores::OwnerStyle owner{name, {255, 0, 0}};
            plain = scores::row_text(0, owner, false).measure(font).first;
            indented = scores::row_text(0, owner, true).measure(font).first;
        });
        shot.save("hud_scores_long_name.png");
        EXPECT_FLOAT_EQ(indented, plain + 16.0f);

        // "Scores", then player 1's row, then the own (followed) player 2's.
        const auto background = shot.at(2, 300);
        auto ink = [&](std::array<int, 3> c) { return !hud_near(c, background, 40); };
        std::vector<std::pair<std::uint32_t, std::uint32_t>> rows;  // y ranges with ink
        for (std::uint32_t y = 38; y < 120; ++y) {
            const bool any = shot.count(0, y, 640, y + 1, ink) > 0;
            if (any && (rows.empty() || rows.back().second + 1 < y))
                rows.emplace_back(y, y);
            else if (any)
                rows.back().second = y;
        }
        ASSERT_EQ(rows.size(), 2u);
        auto columns = [&](std::pair<std::uint32_t, std::uint32_t> r) {
            std::uint32_t left = 640, right = 0;
            for (std::uint32_t y = r.first; y <= r.second; ++y)
                for (std::uint32_t x = 0; x < 640; ++x)
                    if (ink(shot.at(x, y))) {
                        left = std::min(left, x);
                        right = std::max(right, x);
                    }
            return std::pair{left, right};
        };
        const auto [l1, r1] = columns(rows[0]);
        const auto [l2, r2] = columns(rows[1]);
        EXPECT_GE(l1, 16u);
        EXPECT_EQ(l2, l1 + 8);
        // The last letter is drawn whole, not cut at the window's edge.
        EXPECT_EQ(r2, r1 + 16);
        EXPECT_GT(static_cast<float>(r1 - l1), plain - 16.0f);
    });
}

}  // namespace
}  // namespace skarvelons::client::match::view::hud
