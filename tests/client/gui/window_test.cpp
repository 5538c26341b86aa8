// The real window under a private Xvfb: a GUI page painted by our painter in
// both fonts, read back from the framebuffer; and the client's start-up
// failures through the executable.

#include <gtest/gtest.h>

#include <imgui/imgui.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <filesystem>
#include <fstream>
#include <thread>

#include "client/gui/backend/gl_painter.hpp"
#include "client/gui/fonts.hpp"
#include "client/gui/gui.hpp"
#include "client/gui/layout_job_helper.hpp"
#include "client/gui/style.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/child.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

namespace skarvelons {
namespace {

namespace fs = std::filesystem;
using client::gui::style::Rgba;

struct Pixels {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;

    Rgba at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return Rgba{p[0], p[1], p[2], p[3]};
    }
    // Pixels of a rectangle for which `pred` holds.
    template <class P>
    int count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, P pred) const {
        int n = 0;
        for (std::uint32_t y = y0; y < y1 && y < height; ++y)
            for (std::uint32_t x = x0; x < x1 && x < width; ++x)
                if (pred(at(x, y))) ++n;
        return n;
    }
};

bool near(Rgba c, Rgba want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

void use_display(const std::string& display) {
    setenv("DISPLAY", display.c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
}

fs::path build_root() { return fs::path(test::exe_path()).parent_path(); }

client::settings::Config settings_with_scale(float scale) {
    auto settings = client::settings::Config::defaults();
    settings.accessibility.scale_factor = scale;
    return settings;
}

// The one screen of the test: a title, a line in the scores font, running
// text with a link, a button.
void test_page() {
    client::gui::style::HeaderBuilder::of("Skarvelons", client::gui::style::screen_title).add();
    client::gui::layout_job_helper::LayoutJobHelper{.family = client::gui::Family::Scores, .size = 32.0f}
        .add("SCORES ", Rgba{255, 255, 255, 255})
        .add("42", Rgba{255, 255, 255, 255})
        .show();
    client::gui::style::running_text_row({{"Made with ", ""}, {"a link", "https://example.invalid/"}, {" inside.", ""}});
    client::gui::style::button("Play", true);
}

// The multi-colour layouter wraps across its sections at blanks, keeps every
// line within the width and breaks at line feeds.
void check_wrapping() {
    using client::gui::layout_job_helper::LayoutJobHelper;
    auto job = LayoutJobHelper{.size = 16.0f, .wrap_width = 120.0f}
                   .add("The quick brown ", Rgba{255, 0, 0, 255})
                   .add("fox jumps over the lazy dog", Rgba{0, 255, 0, 255})
                   .add("\nsecond paragraph", Rgba{0, 0, 255, 255});
    auto* f = client::gui::font(client::gui::Family::Proportional, 16.0f);
    auto lines = job.layout(f);
    ASSERT_GE(lines.size(), 4u);
    std::string joined;
    float y = -1.0f;
    for (const auto& line : lines) {
        std::string text = job.text.substr(line.begin, line.end - line.begin);
        EXPECT_FALSE(text.empty());
        EXPECT_NE(text.front(), ' ') << text;
        EXPECT_EQ(text.find('\n'), std::string::npos) << text;
        auto width = LayoutJobHelper{.size = 16.0f}.add(text, Rgba{}).measure(f).first;
        EXPECT_LE(width, 120.0f) << text;
        EXPECT_GT(line.y, y);
        y = line.y;
        if (!joined.empty()) joined += job.text[line.begin - 1] == '\n' ? "\n" : " ";
        joined += text;
    }
    EXPECT_EQ(joined, "The quick brown fox jumps over the lazy dog\nsecond paragraph");
    // Without a width only line feeds break.
    auto unwrapped = LayoutJobHelper{.size = 16.0f}.add("one two three\nfour", Rgba{}).layout(f);
    ASSERT_EQ(unwrapped.size(), 2u);
    EXPECT_EQ(unwrapped[0].end - unwrapped[0].begin, 13u);
}

TEST(GuiWindow, PaintsAMenuPageInBothFontsThroughThePainter) {
    SKARVELONS_START_XVFB(xvfb);
    use_display(xvfb->display());

    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    EXPECT_EQ(loop->driver(), "x11");
    auto setup = client::shell::setup_graphics(*loop, build_root(), settings_with_scale(1.0f));
    ASSERT_TRUE(setup) << setup.error();
    EXPECT_EQ(setup->window.inner_size(), (std::pair<std::uint32_t, std::uint32_t>{1280, 720}));
    EXPECT_EQ(setup->window.scale_factor(), 1.0);
    EXPECT_FALSE(setup->display.egl());
    // llvmpipe refuses 8 and 16 samples and takes 4.
    EXPECT_EQ(setup->display.samples(), 4);

    client::gui::MenuCommon common;
    common.last_activity = client::gui::Clock::now();
    setup->gui.discard_next_pass = true;
    Pixels shot;
    float scores_width = 0, normal_width = 0;
    int redraws = 0;
    auto result = client::platform::EventLoop::run(std::move(*loop), [&](const client::platform::LoopEvent& e,
                                                                 client::platform::ActiveLoop& active) {
        if (e.kind != client::platform::LoopEvent::Kind::Window ||
            e.window.kind != client::platform::WindowEvent::Kind::RedrawRequested)
            return;
        ++redraws;
        client::platform::Frame frame = setup->display.begin_frame();
        setup->gui.run_menu(common, frame, "test-page", [&] {
            test_page();
            auto job = client::gui::layout_job_helper::LayoutJobHelper{.size = 32.0f}.add("SCORES 42", Rgba{});
            scores_width = job.measure(client::gui::font(client::gui::Family::Scores, 32.0f)).first;
            normal_width = job.measure(client::gui::font(client::gui::Family::Proportional, 32.0f)).first;
            check_wrapping();
        });
        shot.width = frame.width;
        shot.height = frame.height;
        shot.rgba = setup->display.read_pixels(0, 0, frame.width, frame.height);
        ASSERT_TRUE(setup->display.finish_frame(frame));
        active.exit();
    });
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(redraws, 1);

    std::vector<std::uint8_t> rgb;
    for (std::size_t i = 0; i < shot.rgba.size(); i += 4) rgb.insert(rgb.end(), &shot.rgba[i], &shot.rgba[i] + 3);
    test::write_png(test::output_file("gui_window_test.png"), shot.width, shot.height, 2, 8, rgb);
    std::cerr << "screenshot: " << fs::absolute("gui_window_test.png").string() << "\n";

    ASSERT_EQ(shot.width, 1280u);
    ASSERT_EQ(shot.height, 720u);
    ASSERT_EQ(shot.rgba.size(), 1280u * 720u * 4u);
    // The menu's panel colour fills the page outside the column's contents.
    for (auto [x, y] : {std::pair{2u, 2u}, {1277u, 2u}, {2u, 717u}, {1277u, 717u}, {640u, 700u}})
        EXPECT_EQ(shot.at(x, y), (Rgba{0x1b, 0x1b, 0x1b, shot.at(x, y).a})) << x << "," << y;
    // The title in Inter, in the title colour, centred near the top.
    auto title = [](Rgba c) { return near(c, client::gui::style::screen_title.colour, 12); };
    EXPECT_GT(shot.count(0, 0, 1280, 66, title), 800);
    EXPECT_GT(shot.count(440, 0, 640, 66, title), 100);
    EXPECT_GT(shot.count(640, 0, 840, 66, title), 100);
    EXPECT_EQ(shot.count(0, 66, 1280, 720, title), 0);
    EXPECT_EQ(shot.count(0, 0, 300, 720, title), 0);
    // The scores font in pure white (nothing else on the page is white).
    auto white = [](Rgba c) { return c.r == 255 && c.g == 255 && c.b == 255; };
    EXPECT_GT(shot.count(60, 66, 640, 110, white), 1500);
    EXPECT_EQ(shot.count(0, 0, 1280, 64, white), 0);
    EXPECT_EQ(shot.count(0, 110, 1280, 720, white), 0);
    // Press Start 2P is far wider than Inter.
    EXPECT_GT(scores_width, normal_width * 1.3f);
    // The link colour, and the button's fill stretched over the column.
    EXPECT_GT(shot.count(0, 105, 1280, 125, [](Rgba c) { return c.b > 150 && c.b > c.r + 60; }), 20);
    EXPECT_GT(shot.count(60, 0, 1220, 720, [](Rgba c) { return near(c, Rgba{63, 63, 63}, 0); }), 1000 * 15);
}

// One menu frame at a GUI scale, read back.
Pixels paint_once(float gui_scale, const std::function<void()>& contents,
                  const std::function<void(client::shell::GraphicsSetup&)>& after = {}, bool discard = true) {
    Pixels shot;
    auto loop = client::platform::EventLoop::try_new();
    if (!loop) {
        ADD_FAILURE() << loop.error();
        return shot;
    }
    auto setup = client::shell::setup_graphics(*loop, build_root(), settings_with_scale(gui_scale));
    if (!setup) {
        ADD_FAILURE() << setup.error();
        return shot;
    }
    client::gui::MenuCommon common;
    setup->gui.discard_next_pass = discard;
    auto result = client::platform::EventLoop::run(std::move(*loop), [&](const client::platform::LoopEvent& e,
                                                                 client::platform::ActiveLoop& active) {
        if (e.kind != client::platform::LoopEvent::Kind::Window ||
            e.window.kind != client::platform::WindowEvent::Kind::RedrawRequested || active.exiting())
            return;
        client::platform::Frame frame = setup->display.begin_frame();
        setup->gui.run_menu(common, frame, "zoom-page", contents);
        shot.width = frame.width;
        shot.height = frame.height;
        shot.rgba = setup->display.read_pixels(0, 0, frame.width, frame.height);
        if (after) after(*setup);
        active.exit();
    });
    EXPECT_TRUE(result);
    return shot;
}

// Columns and rows covered by pixels of one colour.
struct Extent {
    std::uint32_t min_x = UINT32_MAX, max_x = 0, min_y = UINT32_MAX, max_y = 0;
};
template <class P>
Extent extent(const Pixels& p, P pred) {
    Extent e;
    for (std::uint32_t y = 0; y < p.height; ++y)
        for (std::uint32_t x = 0; x < p.width; ++x)
            if (pred(p.at(x, y))) {
                e.min_x = std::min(e.min_x, x);
                e.max_x = std::max(e.max_x, x);
                e.min_y = std::min(e.min_y, y);
                e.max_y = std::max(e.max_y, y);
            }
    return e;
}

TEST(GuiWindow, TheGuiScaleZoomsEveryPointAndTheFontsAreBakedForIt) {
    SKARVELONS_START_XVFB(xvfb);
    use_display(xvfb->display());
    auto page = [] {
        client::gui::style::HeaderBuilder::of("Skarvelons", client::gui::style::screen_title).add();
        client::gui::style::button("Play", true);
    };
    auto fill = [](Rgba c) { return c == Rgba{63, 63, 63, c.a}; };
    auto title = [](Rgba c) { return near(c, client::gui::style::screen_title.colour, 12); };

    Pixels one = paint_once(1.0f, page);
    Pixels two = paint_once(2.0f, page, [](client::shell::GraphicsSetup& setup) {
        // The settings' accessibility scale is the GUI's zoom factor.
        EXPECT_EQ(setup.gui.zoom_factor(), 2.0f);
        EXPECT_EQ(setup.gui.backend().pixels_per_point(), 2.0f);
        // Parts of textures never made are ignored; parts outside a texture
        // and malformed images are refused.
        auto& painter = setup.gui.backend().painter();
        client::gui::backend::ImageDelta part{client::gui::backend::ColourImage{1, 1, {1, 2, 3, 4}}, std::pair{0u, 0u}, {}};
        EXPECT_TRUE(painter.set_texture(777, part));
        EXPECT_FALSE(painter.has_texture(777));
        client::gui::backend::ImageDelta whole{client::gui::backend::ColourImage{2, 2, std::vector<std::uint8_t>(16, 9)}, std::nullopt, {}};
        ASSERT_TRUE(painter.set_texture(778, whole));
        EXPECT_TRUE(painter.has_texture(778));
        part.pos = std::pair{1u, 1u};
        EXPECT_TRUE(painter.set_texture(778, part));
        part.pos = std::pair{2u, 1u};
        EXPECT_FALSE(painter.set_texture(778, part));
        client::gui::backend::ImageDelta short_image{client::gui::backend::ColourImage{4, 4, std::vector<std::uint8_t>(15 * 4)}, std::nullopt,
                                         {}};
        auto refused = painter.set_texture(779, short_image);
        ASSERT_FALSE(refused);
        EXPECT_EQ(refused.error(), "Mismatch between texture size and texel count");
        painter.free_texture(778);
        EXPECT_FALSE(painter.has_texture(778));
    });
    ASSERT_EQ(one.width, 1280u);
    ASSERT_EQ(two.width, 1280u);

    // 1280 pixels are 1280 points at scale 1: the panel's padding of 8 and a
    // side margin of (1264 - 1000) / 2 = 132. At scale 2 they are 640 points:
    // margins of 60, all doubled on screen.
    Extent b1 = extent(one, fill), b2 = extent(two, fill);
    EXPECT_EQ(b1.min_x, 140u);
    EXPECT_EQ(b1.max_x, 1139u);
    EXPECT_EQ(b2.min_x, 136u);
    EXPECT_EQ(b2.max_x, 1143u);
    EXPECT_NEAR(static_cast<double>(b2.max_y - b2.min_y + 1), 2.0 * (b1.max_y - b1.min_y + 1), 2.0);
    // The title's glyphs are twice as tall, baked for the scale (crisp: no
    // fewer fully coloured pixels per area than at scale 1).
    Extent t1 = extent(one, title), t2 = extent(two, title);
    EXPECT_NEAR(static_cast<double>(t2.max_y - t2.min_y), 2.0 * (t1.max_y - t1.min_y), 3.0);
    auto solid = [](Rgba c) { return c == Rgba{0xff, 0x5f, 0x4f, c.a}; };
    EXPECT_GT(two.count(0, 0, 1280, 720, solid), 3 * one.count(0, 0, 1280, 720, solid));

    // A size no screen used before is baked on first use and the pass is
    // laid out again with it (no discard asked for), so the first frame
    // already shows it.
    Pixels odd = paint_once(
        1.0f,
        [] {
            client::gui::style::HeaderBuilder{.text = "Skarvelons", .size = 44.0f, .colour = client::gui::style::screen_title.colour}
                .add();
        },
        {}, false);
    Extent t44 = extent(odd, title);
    EXPECT_NEAR(static_cast<double>(t44.max_y - t44.min_y), (44.0 / 60.0) * (t1.max_y - t1.min_y), 2.0);
    EXPECT_NEAR(static_cast<double>(t44.max_x - t44.min_x), (44.0 / 60.0) * (t1.max_x - t1.min_x), 4.0);
}

// Text in Latin Extended, Greek and Cyrillic is drawn with its own glyphs:
// each row paints other pixels than the same row with those characters
// replaced by "?", at every heading and body size and in the scores font
// (which holds Latin Extended and typographic punctuation, not Greek or
// Cyrillic). A character that no font holds is one box, the same in both
// fonts, unlike "?".
TEST(GuiWindow, TextInOtherScriptsIsDrawnWithItsOwnGlyphs) {
    SKARVELONS_START_XVFB(xvfb);
    use_display(xvfb->display());
    using client::gui::Family;
    struct Row {
        Family family;
        float size;
        std::string text, plain;  // `plain`: how the text looked before, or what it must equal
        bool same;
    };
    const std::string scripts = "\u0141\u00f3d\u017a \u0391\u03b8\u03ae\u03bd\u03b1 \u0410\u0440\u0435\u043d\u0430";
    const std::string scripts_plain = "?\u00f3d? ????? ?????";
    std::vector<Row> rows;
    for (float size : {12.0f, 15.0f, 16.0f, 20.0f, 30.0f, 60.0f})
        rows.push_back({Family::Proportional, size, scripts, scripts_plain, false});
    rows.push_back({Family::Scores, 14.0f, "\u0152uvre \u201c\u0131\u201d \u2013 \u20ac", "?uvre ??? ? ?", false});
    rows.push_back({Family::Scores, 20.0f, "\u0152uvre \u201c\u0131\u201d \u2013 \u20ac", "?uvre ??? ? ?", false});
    // No font holds Thai or Han; the scores font holds no Cyrillic.
    rows.push_back({Family::Proportional, 20.0f, "\u0e01\u4e2d", "\ufffd\ufffd", true});
    rows.push_back({Family::Scores, 20.0f, "\u0416\u4e2d", "\ufffd\ufffd", true});
    rows.push_back({Family::Proportional, 20.0f, "\ufffd", "?", false});
    rows.push_back({Family::Scores, 20.0f, "\ufffd", "?", false});

    // Each row at the left, its plain form at the same height 640 pixels on.
    std::vector<float> tops;
    float y = 4.0f;
    for (const Row& r : rows) {
        tops.push_back(y);
        y += std::ceil(r.size * 1.3f);
    }
    ASSERT_LT(y, 720.0f);
    Pixels shot = paint_once(1.0f, [&] {
        ImDrawList& list = *ImGui::GetForegroundDrawList();
        for (std::size_t i = 0; i < rows.size(); ++i) {
            const Row& r = rows[i];
            ImFont* f = client::gui::font(r.family, r.size);
            for (int half = 0; half < 2; ++half)
                client::gui::layout_job_helper::LayoutJobHelper{.family = r.family, .size = r.size}
                    .add(half ? r.plain : r.text, Rgba{255, 255, 255, 255})
                    .draw(list, 8.0f + 640.0f * static_cast<float>(half), tops[i], f);
        }
    });
    ASSERT_EQ(shot.width, 1280u);
    auto inked = [](Rgba c) { return c.r > 100 && c.g > 100 && c.b > 100; };
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const Row& r = rows[i];
        SCOPED_TRACE(std::to_string(r.size) + (r.family == Family::Scores ? " scores: " : ": ") + r.text);
        const auto y0 = static_cast<std::uint32_t>(tops[i]);
        const auto y1 = static_cast<std::uint32_t>(i + 1 < rows.size() ? tops[i + 1] : y);
        int differing = 0, ink = 0;
        for (std::uint32_t py = y0; py < y1; ++py)
            for (std::uint32_t px = 0; px < 640; ++px) {
                if (inked(shot.at(px, py))) ++ink;
                if (shot.at(px, py) != shot.at(px + 640, py)) ++differing;
            }
        EXPECT_GT(ink, 10);
        if (r.same) {
            EXPECT_EQ(differing, 0);
        } else {
            EXPECT_GT(differing, 10 + static_cast<int>(r.size));
        }
    }
}

// On a machine so slow that one pass outlasts the half second of redraws
// after an activity, clicks on two buttons that both came before one pass
// press both: the menu draws the passes that see the first button released,
// the pointer moved and the second button pressed and released.
TEST(GuiWindow, ClicksBetweenTwoSlowPassesStillPressTheirButtons) {
    SKARVELONS_START_XVFB(xvfb);
    use_display(xvfb->display());
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto setup = client::shell::setup_graphics(*loop, build_root(), settings_with_scale(1.0f));
    ASSERT_TRUE(setup) << setup.error();

    // Without a next pass the loop would wait for input forever.
    std::atomic<bool> gave_up{false};
    std::jthread watchdog([&gave_up, proxy = loop->proxy()](std::stop_token stop) {
        for (int i = 0; i < 200 && !stop.stop_requested(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (stop.stop_requested()) return;
        gave_up = true;
        proxy.send_wake_up();
    });

    const auto slow_pass = client::gui::activity_redraw + std::chrono::milliseconds(300);
    client::gui::MenuCommon common;
    common.touch(client::gui::Clock::now());
    bool pressed = false, pressed_too = false, clicked = false;
    int passes = 0;
    auto result = client::platform::EventLoop::run(std::move(*loop), [&](const client::platform::LoopEvent& e,
                                                                 client::platform::ActiveLoop& active) {
        if (gave_up || (pressed && pressed_too)) {
            active.exit();
            return;
        }
        client::gui::menu_event(setup->gui, setup->window, common, e, client::gui::Clock::now());
        if (e.kind != client::platform::LoopEvent::Kind::Window ||
            e.window.kind != client::platform::WindowEvent::Kind::RedrawRequested)
            return;
        ++passes;
        client::platform::Frame frame = setup->display.begin_frame();
        setup->gui.run_menu(common, frame, "slow-page", [&] {
            if (client::gui::style::button("Play", true)) pressed = true;
            if (client::gui::style::button("Back", true)) pressed_too = true;
        });
        Pixels shot{frame.width, frame.height, setup->display.read_pixels(0, 0, frame.width, frame.height)};
        ASSERT_TRUE(setup->display.finish_frame(frame));
        if (!clicked) {
            // Both pressed and released while the next pass has not started.
            clicked = true;
            const Extent buttons = extent(shot, [](Rgba c) { return c == Rgba{63, 63, 63, c.a}; });
            ASSERT_LT(buttons.min_y + 20, buttons.max_y);
            const auto x = std::to_string((buttons.min_x + buttons.max_x) / 2);
            auto r = test::run_process("/usr/bin/xdotool",
                                       {"mousemove", x, std::to_string(buttons.min_y + 5), "click", "1", "mousemove",
                                        x, std::to_string(buttons.max_y - 5), "click", "1"},
                                       {{"DISPLAY", xvfb->display()}});
            ASSERT_EQ(r.status, 0) << r.err;
        }
        std::this_thread::sleep_for(slow_pass);
    });
    watchdog.request_stop();
    ASSERT_TRUE(result) << result.error();
    EXPECT_FALSE(gave_up);
    EXPECT_TRUE(pressed) << passes << " passes";
    EXPECT_TRUE(pressed_too) << passes << " passes";
    // Nothing is left waiting: the menu goes idle again.
    EXPECT_FALSE(setup->gui.input_waiting());
}

// Copies of the executable with their own data folders.
struct ClientCopy {
    explicit ClientCopy(const std::string& name) {
        dir = test::output_dir() / ("client-" + name);
        fs::remove_all(dir);
        fs::create_directories(dir / "data" / "fonts");
        std::error_code ec;
        fs::create_hard_link(test::exe_path(), dir / "skarvelons", ec);
        if (ec) fs::copy_file(test::exe_path(), dir / "skarvelons");
        fs::copy_file(build_root() / "data" / "fonts" / "inter.otf", dir / "data" / "fonts" / "inter.otf");
        fs::copy_file(build_root() / "data" / "fonts" / "press_start_2p.ttf",
                      dir / "data" / "fonts" / "press_start_2p.ttf");
    }
    ~ClientCopy() { fs::remove_all(dir); }
    fs::path font(const std::string& name) const { return dir / "data" / "fonts" / name; }
    fs::path dir;
};

TEST(GuiWindow, WithoutAnyDisplayTheClientEndsWithAClearError) {
    auto r = test::run_skarvelons({}, {{"DISPLAY", std::nullopt},
                                       {"WAYLAND_DISPLAY", std::nullopt},
                                       {"WAYLAND_SOCKET", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find(" ERROR  skarvelons] cannot open a window: no display server: none of WAYLAND_DISPLAY, "
                         "WAYLAND_SOCKET and DISPLAY is set\n"),
              std::string::npos)
        << r.err;
    // An unreachable display is the library's own error.
    auto unreachable = test::run_skarvelons({}, {{"DISPLAY", ":9999"}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(unreachable.status, 1);
    EXPECT_NE(unreachable.err.find("cannot open a window: "), std::string::npos) << unreachable.err;
}

TEST(GuiWindow, AMissingOrUnreadableFontEndsTheClientNamingTheFile) {
    SKARVELONS_START_XVFB(xvfb);
    struct Case {
        std::string name, font;
        std::function<void(const fs::path&)> spoil;
        std::string reason;
    };
    const std::vector<Case> cases = {
        {"missing-inter", "inter.otf", [](const fs::path& p) { fs::remove(p); }, "No such file or directory"},
        {"missing-scores", "press_start_2p.ttf", [](const fs::path& p) { fs::remove(p); },
         "No such file or directory"},
        {"garbage-scores", "press_start_2p.ttf",
         [](const fs::path& p) { std::ofstream(p, std::ios::trunc) << "not a font at all, just text"; },
         "not a TrueType or OpenType font"},
        {"truncated-inter", "inter.otf", [](const fs::path& p) { fs::resize_file(p, 2000); },
         "not a TrueType or OpenType font"},
        {"directory-inter", "inter.otf",
         [](const fs::path& p) {
             fs::remove(p);
             fs::create_directory(p);
         },
         "Is a directory"},
    };
    // Each case through the loader of the data folder's fonts (a client start
    // each costs many seconds under the sanitizers), the last one also
    // through the client, which ends with the same text.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ClientCopy copy(c.name);
        c.spoil(copy.font(c.font));
        const std::string want = "cannot read font file " + copy.font(c.font).string() + ": " + c.reason;
        auto loaded = client::gui::Fonts::load(copy.dir / "data");
        ASSERT_FALSE(loaded.has_value());
        EXPECT_EQ(loaded.error(), want);
        if (&c != &cases.back()) continue;
        auto r = test::run_process((copy.dir / "skarvelons").string(), {},
                                   {{"DISPLAY", xvfb->display()}, {"WAYLAND_DISPLAY", std::nullopt}});
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(want + "\n"), std::string::npos) << r.err;
    }
}

TEST(GuiWindow, ADisplayWithoutOpenGlEndsTheClientWithTheLibrarysError) {
    auto started = test::Xvfb::start(1280, 720, {"-extension", "GLX"});
    if (!started) {
        if (test::ci()) FAIL() << started.error();
        GTEST_SKIP() << started.error();
    }
    auto r = test::run_skarvelons({}, {{"DISPLAY", (*started)->display()}, {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(r.status, 1);
    // SDL2 needs GLX on X11 even to reach EGL.
    EXPECT_NE(r.err.find(" ERROR  skarvelons] cannot create the window with an OpenGL context: GLX is not supported\n"),
              std::string::npos)
        << r.err;
}

TEST(GuiWindow, ThePainterUsesGlsl140OnLlvmpipe) {
    SKARVELONS_START_XVFB(xvfb);
    test::Child client(test::exe_path(), {},
                       {{"DISPLAY", xvfb->display()},
                        {"WAYLAND_DISPLAY", std::nullopt},
                        {"SKARVELONS_LOG", "ombrivex=info"}});
    auto line = client.wait_for_err("ombrivex::painter]");
    ASSERT_TRUE(line) << client.err();
    EXPECT_NE(line->find(" INFO  ombrivex::painter] Using GL 1.4"), std::string::npos) << *line;
}

}  // namespace
}  // namespace skarvelons
