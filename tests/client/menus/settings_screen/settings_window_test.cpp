// The settings screen in a real window under a private Xvfb, driven by real
// pointer and key input (xdotool): screenshots of the page scrolled through,
// the colour window and a bindings window; the volume slider under Mute, the
// scale factor's Apply, capturing and binding a key, and Escape closing the
// open windows one by one before it leaves.
//
// The screen driver of tests/support stands in for the shell.

#include <gtest/gtest.h>

// The test executable has no ImGui include folder of its own.
#include <imgui/imgui.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "client/menus/settings_screen/settings.hpp"
#include "client/platform/event_loop.hpp"
#include "client/settings/config.hpp"
#include "client/shell/setup.hpp"
#include "support/paths.hpp"
#include "support/screen_driver.hpp"
#include "support/xvfb.hpp"

namespace skarvelons {
namespace {

namespace fs = std::filesystem;
namespace cfg = client::settings;
using client::menus::settings_screen::Settings;

// The settings screen under the driver, with its widgets found by name.
class SettingsDriver : public test::ScreenDriver {
public:
    SettingsDriver(client::shell::GraphicsSetup& setup, cfg::Config& config, Settings& settings)
        : test::ScreenDriver(setup.window, setup.display, setup.gui, config.input_bindings,
                             Screen{[&](const client::platform::LoopEvent& e, client::gui::Clock::time_point now) {
                                        settings.event(setup.gui, setup.window, config.input_bindings, e, now);
                                    },
                                    [&](bool pressed, cfg::Action a) { settings.action(pressed, a); },
                                    [&](const client::platform::Frame& frame) {
                                        return settings.loop_iter(setup.gui, config, frame) == Settings::Answer::Pop;
                                    }}),
          settings_(settings) {
        settings.enable(setup.gui);
    }

    void click(const std::string& item, float fx = 0.5f) {
        const Settings::ItemRect* r = settings_.item(item);
        if (!r) {
            ADD_FAILURE() << "no item " << item;
            return;
        }
        click_at(r->x0 + (r->x1 - r->x0) * fx, (r->y0 + r->y1) * 0.5f);
    }
    bool visible(const std::string& item) const {
        const Settings::ItemRect* r = settings_.item(item);
        const float h = static_cast<float>(shot().height) / pixels_per_point();
        return r && r->y0 >= 0.0f && r->y1 <= h;
    }
    // Scrolls until the item is on screen (the page is longer than the
    // window).
    void scroll_to(const std::string& item) {
        then([this, item] { scroll_to_now(item); });
    }
    void scroll_up_to(const std::string& item) {
        then([this, item] { scroll_up_now(item); });
    }

private:
    void scroll_to_now(const std::string& item) {
        if (!visible(item)) {
            wheel_down(1);
            next([this, item] { scroll_to_now(item); });
        }
    }
    void scroll_up_now(const std::string& item) {
        if (!visible(item)) {
            wheel_up(4);
            next([this, item] { scroll_up_now(item); });
        }
    }

    Settings& settings_;
};

fs::path client_root() { return fs::path(test::exe_path()).parent_path(); }

using test::use_display_of;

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

    // Checkboxes and short labels sit in the middle of the column (where
    // the Back button spans it), at their natural width; the powerup labels'
    // second box 16 points further right, under the first.
    d.scroll_to("Online Servers/label");
    d.then([&] {
        const auto* back = settings.item("Back");
        ASSERT_NE(back, nullptr);
        const float middle = (back->x0 + back->x1) / 2.0f;
        for (const char* name : {"Mute", "Online Servers/label"}) {
            SCOPED_TRACE(name);
            const auto* r = settings.item(name);
            ASSERT_NE(r, nullptr);
            EXPECT_NEAR((r->x0 + r->x1) / 2.0f, middle, 1.0f);
            EXPECT_GT(r->x0, back->x0 + 100.0f);
        }
        const auto* hidden = settings.item("Show when HUD is hidden");
        ASSERT_NE(hidden, nullptr);
        EXPECT_NEAR((hidden->x0 - 16.0f + hidden->x1) / 2.0f, middle, 1.0f);
    });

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

// Escape in a text field closes the field and leaves the screen; what was
// typed stays in the settings (ImGui's own Escape put the old text back).
TEST(SettingsWindow, EscapeInATextFieldKeepsWhatWasTyped) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    use_display_of(*xvfb);
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto config = cfg::Config::defaults();
    config.online_discovery.port = 4081;
    auto setup = client::shell::setup_graphics(*loop, client_root(), config);
    ASSERT_TRUE(setup) << setup.error();
    Settings settings(config);
    SettingsDriver d(*setup, config, settings);
    const std::string host = config.online_discovery.host;

    // The name: a click puts the caret after "Player".
    d.then([&] { d.click("Name", 0.9f); });
    d.then([&] { d.type("zed"); });
    d.then([&] {
        EXPECT_EQ(config.name.view(), "Playerzed");
        config.changed = false;
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_EQ(d.pops(), 1);
        EXPECT_EQ(config.name.view(), "Playerzed");
        settings.enable(setup->gui);
    });
    // The discovery host and the port, each left by Escape.
    d.scroll_to("Discovery Port");
    d.then([&] { d.click("Discovery Host", 0.99f); });
    d.then([&] { d.type("x"); });
    d.then([&] { d.key("Escape"); });
    d.then([&] {
        EXPECT_EQ(d.pops(), 2);
        EXPECT_EQ(config.online_discovery.host, host + "x");
        settings.enable(setup->gui);
        d.click("Discovery Port", 0.99f);
    });
    d.then([&] { d.key("BackSpace"); });
    d.then([&] { d.type("7"); });
    d.then([&] {
        EXPECT_EQ(config.online_discovery.port, 4087);
        d.key("Escape");
    });
    d.then([&] {
        EXPECT_EQ(d.pops(), 3);
        EXPECT_EQ(config.online_discovery.port, 4087);
        EXPECT_EQ(settings.port_text(), "4087");
        EXPECT_TRUE(config.changed);
    });
    d.run(std::move(*loop));
    EXPECT_EQ(config.name.view(), "Playerzed");
    EXPECT_EQ(config.online_discovery.host, host + "x");
    EXPECT_EQ(config.online_discovery.port, 4087);
}

// A bindings window holding more inputs than fit in a row wraps its list and
// stays on the screen, however far right it was placed.
TEST(SettingsWindow, BindingsWindowsStayOnTheScreenWithTheirWholeList) {
    SKARVELONS_NEED_XDOTOOL();
    SKARVELONS_START_XVFB(xvfb);
    use_display_of(*xvfb);
    auto loop = client::platform::EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto config = cfg::Config::defaults();
    // Three more inputs for Shoot ("Key Space, Key Escape, Mouse Left" and
    // more), and a list longer than the screen is wide for Up.
    for (cfg::KeyCode key : {cfg::KeyCode::Escape, cfg::KeyCode::Tab, cfg::KeyCode::Enter})
        config.input_bindings.bind(cfg::Input::key(key), cfg::Action::Shoot);
    for (auto k = static_cast<int>(cfg::KeyCode::Digit1); k <= static_cast<int>(cfg::KeyCode::KeyZ); ++k)
        config.input_bindings.bind(cfg::Input::key(static_cast<cfg::KeyCode>(k)), cfg::Action::MoveUp);
    auto setup = client::shell::setup_graphics(*loop, client_root(), config);
    ASSERT_TRUE(setup) << setup.error();
    Settings settings(config);
    SettingsDriver d(*setup, config, settings);
    const std::vector<cfg::Action> actions{cfg::Action::Shoot, cfg::Action::MoveUp, cfg::Action::GuiLeave,
                                           cfg::Action::ZoomIn};
    d.then([&] {
        for (cfg::Action a : actions) settings.open_binding_window(a);
    });
    // A window grows with its list from one pass to the next.
    for (int i = 0; i < 3; ++i) d.then([] {});
    d.then([&] {
        const float ppp = setup->gui.backend().pixels_per_point();
        const float width = static_cast<float>(d.shot().width) / ppp,
                    height = static_cast<float>(d.shot().height) / ppp;
        for (cfg::Action a : actions) {
            const std::string label(cfg::action_label(a));
            SCOPED_TRACE(label);
            const auto* window = settings.item(label + "/window");
            const auto* line = settings.item(label + "/bindings");
            ASSERT_NE(window, nullptr);
            ASSERT_NE(line, nullptr);
            EXPECT_GE(window->x0, 0.0f);
            EXPECT_GE(window->y0, 0.0f);
            EXPECT_LE(window->x1, width);
            EXPECT_LE(window->y1, height);
            // The whole list lies inside its window.
            EXPECT_GE(line->x0, window->x0);
            EXPECT_LE(line->x1, window->x1);
            EXPECT_LE(line->y1, window->y1);
        }
        // Up's list, wider than the screen, takes two lines or more.
        const auto* up = settings.item("Up/bindings");
        ASSERT_NE(up, nullptr);
        EXPECT_GE(up->y1 - up->y0, 2.0f * 12.0f);
        d.shot().save("settings_long_binding_lists.png");
    });
    d.run(std::move(*loop));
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
