#pragma once
// One menu screen in a real window under a private Xvfb, driven by real
// pointer and key input (xdotool). The loop stands in for the shell: it
// hands every event to the screen, maps bound inputs to actions while the
// bindings are enabled, and draws the screen on every frame. A script of
// steps drives it; each step runs after a drawn frame once the input of the
// step before has arrived and two more frames have seen it.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "client/gui/gui.hpp"
#include "client/menus/settings_screen/bindings.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/keys.hpp"
#include "client/platform/window.hpp"
#include "client/settings/config.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::test {

// A frame read back from the window.
struct WindowShot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    std::array<std::uint8_t, 3> at(std::uint32_t x, std::uint32_t y) const {
        const std::uint8_t* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    void save(const std::string& name) const {
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
        const std::string file = output_file(name);
        write_png(file, width, height, 2, 8, rgb);
        std::cerr << "screenshot: " << file << "\n";
    }
};

inline void use_display_of(const Xvfb& xvfb) {
    setenv("DISPLAY", xvfb.display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
}

inline bool have_xdotool() { return std::filesystem::exists("/usr/bin/xdotool"); }

#define SKARVELONS_NEED_XDOTOOL()                                                        \
    if (!::skarvelons::test::have_xdotool()) {                                           \
        if (::skarvelons::test::ci()) FAIL() << "xdotool is needed to drive the window"; \
        GTEST_SKIP() << "xdotool is needed to drive the window";                         \
    }

class ScreenDriver {
public:
    using Step = std::function<void()>;
    // What the driver calls on the screen.
    struct Screen {
        std::function<void(const client::platform::LoopEvent&, client::gui::Clock::time_point)> event;
        std::function<void(bool pressed, client::settings::Action)> action;
        // One frame; true when the screen answers pop.
        std::function<bool(const client::platform::Frame&)> loop_iter;
    };

    ScreenDriver(client::platform::Window& window, client::platform::GlDisplay& display, client::gui::Gui& gui,
                 client::settings::ActionManager& bindings, Screen screen)
        : window_(window), display_(display), gui_(gui), bindings_(bindings), screen_(std::move(screen)) {}
    virtual ~ScreenDriver() = default;

    void then(Step step) { script_.push_back(std::move(step)); }
    // A step that runs before the rest of the script.
    void next(Step step) { script_.push_front(std::move(step)); }

    void run(client::platform::EventLoop loop) {
        auto result = client::platform::EventLoop::run(
            std::move(loop),
            [&](const client::platform::LoopEvent& e, client::platform::ActiveLoop& active) { handle(e, active); });
        EXPECT_TRUE(result) << (result ? "" : result.error());
    }

    // Steps' tools; positions in GUI points of the window.
    void click_at(float x_points, float y_points) {
        xdotool({"mousemove", "--window", window_id_, pixels(x_points), pixels(y_points), "click", "1"});
        want_.releases += 1;
    }
    // Presses the left button at one point, moves with it held to another
    // and lets it go there, each seen by a pass of its own (the GUI reads
    // the pointer once per pass). The GUI's input layer takes the pointer
    // from the display's pointer state, which under Xvfb moves with button
    // events only: a tap of the middle button at the end point carries the
    // move there.
    void drag(float x0, float y0, float x1, float y1) {
        xdotool({"mousemove", "--window", window_id_, pixels(x0), pixels(y0), "mousedown", "1"});
        want_.presses = seen_.presses + 1;
        next([this, x1, y1] {
            xdotool({"mousemove", "--window", window_id_, pixels(x1), pixels(y1), "click", "2"});
            want_.releases += 1;
            next([this] {
                xdotool({"mouseup", "1"});
                want_.releases += 1;
            });
        });
    }
    // One key ("Escape", "BackSpace"), pressed and released.
    void key(const std::string& name) {
        xdotool({"key", name});
        want_.keys += 1;
    }
    // A key with a modifier held around it ("ctrl", "c"), each change seen
    // by a pass of its own: the GUI reads the modifiers when it takes a key.
    void chord(const std::string& modifier, const std::string& name) {
        xdotool({"keydown", modifier});
        want_.key_presses = seen_.key_presses + 1;
        next([this, modifier, name] {
            key(name);
            next([this, modifier] {
                xdotool({"keyup", modifier});
                want_.keys += 1;
            });
        });
    }
    // Types lower-case letters and digits, one key each.
    void type(const std::string& text) {
        xdotool({"type", text});
        want_.keys += static_cast<int>(text.size());
    }
    void wheel_down(int steps) {
        xdotool({"click", "--repeat", std::to_string(steps), "--delay", "1", "5"});
        want_.wheels += steps;
    }
    void wheel_up(int steps) {
        xdotool({"click", "--repeat", std::to_string(steps), "--delay", "1", "4"});
        want_.wheels += steps;
    }
    float pixels_per_point() const { return gui_.backend().pixels_per_point(); }
    const WindowShot& shot() const { return last_; }
    int pops() const { return pops_; }
    // Actions the loop handed to the screen on presses.
    std::vector<client::settings::Action> actions_seen;

private:
    std::string pixels(float points) const { return std::to_string(std::lround(points * pixels_per_point())); }

    void xdotool(std::vector<std::string> args) {
        auto r = run_process("/usr/bin/xdotool", args);
        EXPECT_EQ(r.status, 0) << r.err;
    }

    struct Seen {
        int presses = 0, releases = 0;  // mouse buttons
        int key_presses = 0, keys = 0;  // keys pressed, released
        int wheels = 0;
    };

    bool input_arrived() const {
        return seen_.presses >= want_.presses && seen_.releases >= want_.releases &&
               seen_.key_presses >= want_.key_presses && seen_.keys >= want_.keys && seen_.wheels >= want_.wheels;
    }

    void handle(const client::platform::LoopEvent& e, client::platform::ActiveLoop& active) {
        using K = client::platform::WindowEvent::Kind;
        namespace cfg = client::settings;
        if (active.exiting()) return;
        auto now = client::gui::Clock::now();
        if (e.kind == client::platform::LoopEvent::Kind::Resumed) {
            auto r = run_process("/usr/bin/xdotool", {"search", "--name", "^Skarvelons$"});
            window_id_ = r.out.substr(0, r.out.find('\n'));
            ASSERT_FALSE(window_id_.empty()) << r.err;
            // No window manager: give the window the keyboard focus, which the
            // GUI's input layer needs before it reads the pointer.
            xdotool({"windowfocus", "--sync", window_id_});
            window_.request_redraw();
        }
        screen_.event(e, now);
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
        if (input && bindings_.enabled) {
            for (cfg::Action a : bindings_.actions_of(*input)) {
                if (w.pressed ? bindings_.pressed(a, *input) : bindings_.released(a, *input)) {
                    screen_.action(w.pressed, a);
                    if (w.pressed) actions_seen.push_back(a);
                }
            }
        }
        if (w.kind == K::MouseInput) ++(w.pressed ? seen_.presses : seen_.releases);
        if (w.kind == K::KeyboardInput && !w.repeat) ++(w.pressed ? seen_.key_presses : seen_.keys);
        if (w.kind == K::MouseWheel) ++seen_.wheels;

        if (w.kind != K::RedrawRequested) return;

        client::platform::Frame frame = display_.begin_frame();
        if (screen_.loop_iter(frame)) ++pops_;
        last_.width = frame.width;
        last_.height = frame.height;
        last_.rgba = display_.read_pixels(0, 0, frame.width, frame.height);
        ASSERT_TRUE(display_.finish_frame(frame));
        ++frames_;
        if (frames_ > 1500) {
            ADD_FAILURE() << "the script did not finish; steps left: " << script_.size();
            active.exit();
            return;
        }
        window_.request_redraw();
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

    client::platform::Window& window_;
    client::platform::GlDisplay& display_;
    client::gui::Gui& gui_;
    client::settings::ActionManager& bindings_;
    Screen screen_;
    std::deque<Step> script_;
    std::string window_id_;
    Seen seen_, want_;
    int settled_ = 0;
    int frames_ = 0;
    int pops_ = 0;
    WindowShot last_;
};

}  // namespace skarvelons::test
