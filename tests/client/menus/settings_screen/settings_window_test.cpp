// The settings screen in a real window under a private Xvfb, driven by real
// pointer and key input (xdotool): screenshots of the page scrolled through,
// the colour window and a bindings window; the volume slider under Mute, the
// scale factor's Apply, capturing and binding a key, and Escape closing the
// open windows one by one before it leaves.
//
// The loop below stands in for the shell: it hands every event to the
// screen, maps bound inputs to actions while the bindings are enabled, and
// draws the screen on every frame.

#include <gtest/gtest.h>

// The test executable has no ImGui include folder of its own.
#include <imgui/imgui.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <string>
#include <vector>

#include "client/menus/settings_screen/settings.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/keys.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

namespace skarvelons {
namespace {

namespace fs = std::filesystem;
namespace cfg = client::settings;
using client::menus::settings_screen::Settings;

struct SettingsShot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    void save(const std::string& name) const {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
        test::write_png(name, width, height, 2, 8, rgb);
        std::cerr << "screenshot: " << fs::absolute(name).string() << "\n";
    }
};

// Input counts the script waits for.
struct Seen {
    int releases = 0;  // mouse buttons
    int keys = 0;      // key releases
    int wheels = 0;
};

class SettingsDriver {
public:
    using Step = std::function<void()>;

    SettingsDriver(client::shell::GraphicsSetup& setup, cfg::Config& config, Settings& settings)
        : setup_(setup), config_(config), settings_(settings) {}

    void then(Step step) { script_.push_back(std::move(step)); }
    // A step that runs before the rest of the script.
    void next(Step step) { script_.push_front(std::move(step)); }

    // Runs the script; each step runs after a drawn frame once the input of
    // the step before has arrived and two more frames have seen it.
    void run(client::platform::EventLoop loop) {
        settings_.enable(setup_.gui);
        auto result = client::platform::EventLoop::run(std::move(loop), [&](const client::platform::LoopEvent& e,
                                                                    client::platform::ActiveLoop& active) {
            handle(e, active);
        });
        EXPECT_TRUE(result) << (result ? "" : result.error());
    }

    // Steps' tools.
    void click(const std::string& item, float fx = 0.5f) {
        const Settings::ItemRect* r = settings_.item(item);
        if (!r) {
            ADD_FAILURE() << "no item " << item;
            return;
        }
        click_at(r->x0 + (r->x1 - r->x0) * fx, (r->y0 + r->y1) * 0.5f);
    }
    void click_at(float x_points, float y_points) {
        const float ppp = setup_.gui.backend().pixels_per_point();
        xdotool({"mousemove", "--window", window_id_, std::to_string(std::lround(x_points * ppp)),
                 std::to_string(std::lround(y_points * ppp)), "click", "1"});
        want_.releases += 1;
    }
    void key(const std::string& name) {
        xdotool({"key", name});
        want_.keys += 1;
    }
    void wheel_down(int steps) {
        xdotool({"click", "--repeat", std::to_string(steps), "--delay", "1", "5"});
        want_.wheels += steps;
    }
    bool visible(const std::string& item) const {
        const Settings::ItemRect* r = settings_.item(item);
        const float h = static_cast<float>(last_.height) / setup_.gui.backend().pixels_per_point();
        return r && r->y0 >= 0.0f && r->y1 <= h;
    }
    // Scrolls until the item is on screen (the page is longer than the
    // window).
    void scroll_to(const std::string& item) {
        then([this, item] {
            if (!visible(item)) {
                wheel_down(1);
                script_.push_front([this, item] { scroll_to_now(item); });
            }
        });
    }
    void scroll_up_to(const std::string& item) {
        then([this, item] { scroll_up_now(item); });
    }
    const SettingsShot& shot() const { return last_; }
    Settings::Answer answer() const { return answer_; }
    int pops() const { return pops_; }
    std::vector<cfg::Action> actions_seen;

private:
    void scroll_to_now(const std::string& item) {
        if (!visible(item)) {
            wheel_down(1);
            script_.push_front([this, item] { scroll_to_now(item); });
        }
    }

    void scroll_up_now(const std::string& item) {
        if (!visible(item)) {
            xdotool({"click", "--repeat", "4", "--delay", "1", "4"});
            want_.wheels += 4;
            script_.push_front([this, item] { scroll_up_now(item); });
        }
    }

    void xdotool(std::vector<std::string> args) {
        auto r = test::run_process("/usr/bin/xdotool", args);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    bool input_arrived() const {
        return seen_.releases >= want_.releases && seen_.keys >= want_.keys && seen_.wheels >= want_.wheels;
    }

    void handle(const client::platform::LoopEvent& e, client::platform::ActiveLoop& active) {
        using K = client::platform::WindowEvent::Kind;
        if (active.exiting()) return;
        auto now = client::gui::Clock::now();
        if (e.kind == client::platform::LoopEvent::Kind::Resumed) {
            auto r = test::run_process("/usr/bin/xdotool", {"search", "--name", "^Skarvelons$"});
            window_id_ = r.out.substr(0, r.out.find('\n'));
            ASSERT_FALSE(window_id_.empty()) << r.err;
            // No window manager: give the window the keyboard focus, which the
            // GUI's input layer needs before it reads the pointer.
            xdotool({"windowfocus", "--sync", window_id_});
            setup_.window.request_redraw();
        }
        settings_.event(setup_.gui, setup_.window, config_.input_bindings, e, now);
        if (e.kind != client::platform::LoopEvent::Kind::Window) return;
        const auto& w = e.window;
        // The shell's input mapping, after the state's event.
        std::optional<cfg::Input> input;
        if (w.kind == K::KeyboardInput && !w.repeat && w.scancode)
            if (auto code = client::platform::key_code_from_scancode(*w.scancode)) input = cfg::Input::key(*code);
        if (w.kind == K::MouseInput) {
            client::platform::WindowEvent press = w;
            press.pressed = true;
            input = client::menus::settings_screen::captured_input(press);
        }
        if (input && config_.input_bindings.enabled) {
            auto actions = config_.input_bindings.actions_of(*input);
            for (cfg::Action a : actions) {
                if (w.pressed ? config_.input_bindings.pressed(a, *input) : config_.input_bindings.released(a, *input)) {
                    settings_.action(w.pressed, a);
                    if (w.pressed) actions_seen.push_back(a);
                }
            }
        }
        if (w.kind == K::MouseInput && !w.pressed) ++seen_.releases;
        if (w.kind == K::KeyboardInput && !w.pressed) ++seen_.keys;
        if (w.kind == K::MouseWheel) ++seen_.wheels;

        if (w.kind != K::RedrawRequested) return;

        client::platform::Frame frame = setup_.display.begin_frame();
        answer_ = settings_.loop_iter(setup_.gui, config_, frame);
        if (answer_ == Settings::Answer::Pop) ++pops_;

        last_.width = frame.width;
        last_.height = frame.height;
        last_.rgba = setup_.display.read_pixels(0, 0, frame.width, frame.height);
        ASSERT_TRUE(setup_.display.finish_frame(frame));
        ++frames_;
        if (frames_ > 1500) {
            ADD_FAILURE() << "the script did not finish; steps left: " << script_.size();
            active.exit();
            return;
        }
        setup_.window.request_redraw();
        if (!input_arrived()) {
            settled_ = 0;
            return;
        }
        if (++settled_ < 3) return;
        settled_ = 0;
        if (script_.empty()) {
            active.exit();
            return;
        }
        Step step = std::move(script_.front());
        script_.pop_front();
        step();
    }

    client::shell::GraphicsSetup& setup_;
    cfg::Config& config_;
    Settings& settings_;
    std::deque<Step> script_;
    std::string window_id_;
    Seen seen_, want_;
    int settled_ = 0;
    int frames_ = 0;
    int pops_ = 0;
    SettingsShot last_;
    Settings::Answer answer_ = Settings::Answer::Stay;
};

void use_display_of(const test::Xvfb& xvfb) {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
}

fs::path client_root() { return fs::path(test::exe_path()).parent_path(); }

bool have_xdotool() { return fs::exists("/usr/bin/xdotool"); }

#define SKARVELONS_NEED_XDOTOOL()                                              \
    if (!have_xdotool()) {                                                     \
        if (test::ci()) FAIL() << "xdotool is needed to drive the window";     \
        GTEST_SKIP() << "xdotool is needed to drive the window";               \
    }

TEST(SettingsWindow, PageScrolledThroughWithMuteAndScaleFactor) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    use_display_of(*xvfb);
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto config = cfg::Config::defaults();
    config.sound.amplitude = 0.5f;
    auto setup = client::shell::setup_graphics(*loop, client_root(), config);
    ASSERT_TRUE(setup) << setup.error();
    Settings settings(config);
    SettingsDriver d(*setup, config, settings);

    // Screenshots from the top down to the Back button.
    int shots = 0;
    bool at_bottom = false;
    std::function<void()> shoot = [&] {
        d.shot().save("settings_page_" + std::to_string(shots++) + ".png");
        if (d.visible("Back") || shots > 12) {
            at_bottom = true;
            return;
        }
        d.wheel_down(8);
        d.next(shoot);
    };
    d.then(shoot);

    // The volume follows the slider; under Mute it is disabled.
    float amplitude_before = 0;
    d.scroll_to("Mute");
    d.then([&] {
        amplitude_before = config.sound.amplitude;
        config.changed = false;
        d.click("Volume", 0.1f);
    });
    d.then([&] {
        EXPECT_NE(config.sound.amplitude, amplitude_before);
        EXPECT_LT(config.sound.amplitude, 0.2f);
        // Whole per cent.
        EXPECT_FLOAT_EQ(std::round(config.sound.amplitude * 100.0f), config.sound.amplitude * 100.0f);
        EXPECT_TRUE(config.changed);
        amplitude_before = config.sound.amplitude;
        d.click("Mute");
    });
    d.then([&] {
        EXPECT_TRUE(config.sound.mute);
        d.click("Volume", 0.9f);
    });
    d.then([&] {
        EXPECT_EQ(config.sound.amplitude, amplitude_before);
        d.shot().save("settings_muted.png");
        d.click("Mute");
    });
    d.then([&] {
        EXPECT_FALSE(config.sound.mute);
        d.click("Volume", 0.9f);
    });
    d.then([&] { EXPECT_GT(config.sound.amplitude, 0.8f); });

    // Apply is disabled until the scale factor slider moves; then it
    // rescales the GUI at once and is disabled again.
    float back_height = 0;
    d.scroll_to("Back");
    d.then([&] {
        const auto* back = settings.item("Back");
        ASSERT_TRUE(back);
        back_height = (back->y1 - back->y0) * setup->gui.backend().pixels_per_point();
        config.changed = false;
        d.click("Apply");
    });
    d.then([&] {
        EXPECT_EQ(config.accessibility.scale_factor, 1.0f);
        EXPECT_EQ(setup->gui.zoom_factor(), 1.0f);
        EXPECT_FALSE(config.changed);
        d.click("Scale Factor", 0.5f);
    });
    float pending = 0;
    d.then([&] {
        pending = settings.pending_scale_factor();
        EXPECT_GT(pending, 1.0f);
        EXPECT_EQ(config.accessibility.scale_factor, 1.0f);  // not before Apply
        EXPECT_FALSE(config.changed);
        d.click("Apply");
    });
    d.then([&] {
        EXPECT_EQ(config.accessibility.scale_factor, pending);
        EXPECT_EQ(setup->gui.zoom_factor(), pending);
        EXPECT_TRUE(config.changed);
        d.shot().save("settings_rescaled.png");
        const auto* back = settings.item("Back");
        ASSERT_TRUE(back);
        // The button is measured in points; on screen it grew with the zoom.
        EXPECT_NEAR((back->y1 - back->y0) * setup->gui.backend().pixels_per_point(), back_height * pending,
                    back_height * 0.15f);
        config.changed = false;
    });
    d.scroll_to("Apply");
    d.then([&] { d.click("Apply"); });
    d.then([&] { EXPECT_FALSE(config.changed); });  // disabled again

    d.run(std::move(*loop));
    EXPECT_TRUE(at_bottom);
    EXPECT_GE(shots, 3);
    EXPECT_EQ(d.pops(), 0);
}

TEST(SettingsWindow, CaptureBindAndEscapeClosesWindowsBeforeLeaving) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    use_display_of(*xvfb);
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto config = cfg::Config::defaults();
    config.graphics.sky = cfg::sky_choice::Preset{cfg::SkyPreset::Galaxy};
    auto setup = client::shell::setup_graphics(*loop, client_root(), config);
    ASSERT_TRUE(setup) << setup.error();
    Settings settings(config);
    SettingsDriver d(*setup, config, settings);
    const cfg::Input escape = cfg::Input::key(cfg::KeyCode::Escape);

    // "Player" section: the Shoot button opens its bindings window.
    d.then([&] { d.click("Player", 0.9f); });
    d.then([&] { d.click("action:Shoot"); });
    d.then([&] {
        EXPECT_TRUE(settings.open_binding_windows().contains(cfg::Action::Shoot));
        d.click("action:Up");
    });
    // "Use as Custom Preset" turns the Galaxy sky into the custom one, and a
    // gradient point's colour window opens.
    d.scroll_to("Use as Custom Preset");
    d.then([&] {
        config.changed = false;
        d.click("Use as Custom Preset", 0.9f);
    });
    d.then([&] {
        EXPECT_TRUE(std::holds_alternative<cfg::sky_choice::Custom>(config.graphics.sky));
        EXPECT_EQ(config.graphics.custom_sky, cfg::to_config(cfg::SkyPreset::Galaxy));
        EXPECT_TRUE(config.changed);
    });
    d.scroll_to("gradient 1/point 0");
    d.then([&] { d.click("gradient 1/point 0"); });
    d.then([&] {
        EXPECT_TRUE(settings.gradient_picker_open()[0].at(0));
        d.shot().save("settings_gradient_window.png");
    });
    d.scroll_up_to("Player Colour");

    // The player colour window.
    d.then([&] { d.click("Player Colour"); });
    d.then([&] {
        EXPECT_TRUE(settings.player_colour_picker().open);
        ASSERT_TRUE(settings.preview_area());
        EXPECT_EQ(settings.preview_area()->opacity, 1.0f);
        EXPECT_GE(settings.preview_area()->width, 256.0f);
        // The square is black.
        const auto& a = *settings.preview_area();
        EXPECT_EQ(d.shot().at(static_cast<std::uint32_t>(a.x + a.width / 2),
                              static_cast<std::uint32_t>(a.y + a.height / 2)),
                  (std::array<std::uint8_t, 3>{0, 0, 0}));
        d.shot().save("settings_colour_window.png");
    });

    // Select, then Escape: the key is captured, the screen stays.
    d.then([&] { d.click("Shoot/Select"); });
    d.then([&] {
        EXPECT_TRUE(settings.capturing());
        EXPECT_FALSE(config.input_bindings.enabled);
        EXPECT_EQ(settings.captured_text(), "(\xE2\x80\xA6)");
        // The page and the preview dim while the capture waits.
        ASSERT_TRUE(settings.preview_area());
        EXPECT_EQ(settings.preview_area()->opacity, client::menus::settings_screen::capture_opacity);
        d.shot().save("settings_capturing.png");
        d.actions_seen.clear();
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_FALSE(settings.capturing());
        EXPECT_TRUE(config.input_bindings.enabled);
        EXPECT_EQ(settings.captured(), escape);
        EXPECT_EQ(settings.captured_text(), "Key Escape");
        // The capturing press reached the actions but neither left nor
        // closed a window.
        EXPECT_EQ(d.actions_seen, (std::vector<cfg::Action>{cfg::Action::GuiLeave, cfg::Action::PlayingLeave}));
        EXPECT_EQ(d.pops(), 0);
        EXPECT_EQ(settings.open_binding_windows().size(), 2u);
        EXPECT_TRUE(settings.gradient_picker_open()[0].at(0));
        config.changed = false;
        d.click("Shoot/Bind");
    });
    d.then([&] {
        EXPECT_TRUE(config.input_bindings.inputs_of(cfg::Action::Shoot).contains(escape));
        EXPECT_TRUE(config.changed);
        d.shot().save("settings_bindings_window.png");
        // Bound now: Bind is disabled.
        config.changed = false;
        d.click("Shoot/Bind");
    });
    d.then([&] {
        EXPECT_FALSE(config.changed);
        // Escape is bound to GuiLeave by default: Unbind is there for it.
        d.click("Up/Unbind");
    });
    d.then([&] {
        EXPECT_FALSE(config.changed);  // Up has no Escape to unbind
        d.key("Escape");
    });
    // One window per press: the point window, Up, Shoot, the colour window.
    d.then([&] {
        EXPECT_FALSE(settings.gradient_picker_open()[0].at(0));
        EXPECT_EQ(settings.open_binding_windows().size(), 2u);
        EXPECT_EQ(d.pops(), 0);
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_EQ(settings.open_binding_windows(), std::set<cfg::Action>{cfg::Action::Shoot});
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_TRUE(settings.open_binding_windows().empty());
        EXPECT_TRUE(settings.player_colour_picker().open);
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_FALSE(settings.player_colour_picker().open);
        EXPECT_EQ(d.pops(), 0);
        d.key("Escape");
    });
    d.then([&] { EXPECT_EQ(d.pops(), 1); });
    d.run(std::move(*loop));
    EXPECT_EQ(d.pops(), 1);
}

// Each bindings window is wide enough for its whole title with the collapse
// arrow and the close button beside it (ImGui fits a window to its content
// only, and a window with a short bindings line lost the action's name).
TEST(SettingsWindow, EveryBindingsWindowShowsItsWholeTitle) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    use_display_of(*xvfb);
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto config = cfg::Config::defaults();
    auto setup = client::shell::setup_graphics(*loop, client_root(), config);
    ASSERT_TRUE(setup) << setup.error();
    Settings settings(config);
    SettingsDriver d(*setup, config, settings);
    std::vector<cfg::Action> actions;
    for (const auto& section : client::menus::settings_screen::binding_sections())
        actions.insert(actions.end(), section.actions.begin(), section.actions.end());
    d.then([&] {
        for (cfg::Action a : actions) settings.open_binding_window(a);
    });
    d.then([] {});
    d.then([&] {
        const ImFont* font = ImGui::GetIO().FontDefault;
        ASSERT_NE(font, nullptr);
        const float size = font->FontSize * font->Scale;
        for (cfg::Action a : actions) {
            const std::string label(cfg::action_label(a));
            SCOPED_TRACE(label);
            const auto* window = settings.item(label + "/window");
            ASSERT_NE(window, nullptr);
            const std::string title = "Change Bindings for " + label;
            const float text = font->CalcTextSizeA(size, FLT_MAX, 0.0f, title.c_str()).x;
            EXPECT_GE(window->x1 - window->x0, text + 2.0f * size);
        }
        d.shot().save("settings_binding_windows.png");
    });
    d.run(std::move(*loop));
}

}  // namespace
}  // namespace skarvelons
