// The event loop under a private X server: its notices in order, wake-ups
// posted before it runs and from another thread while it sleeps, the exit,
// and what it says of the frames it drew and the input it handled.

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <map>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "support/log_capture.hpp"
#include "support/process.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::client::platform {
namespace {

using K = LoopEvent::Kind;

std::string name(const LoopEvent& e) {
    switch (e.kind) {
    case K::NewEvents:
        return e.cause == LoopEvent::StartCause::Init ? "new(init)"
               : e.cause == LoopEvent::StartCause::Poll ? "new(poll)"
                                                         : "new(wait)";
    case K::Window: return e.window.kind == WindowEvent::Kind::RedrawRequested ? "redraw" : "window";
    case K::User: return "user";
    case K::Resumed: return "resumed";
    case K::AboutToWait: return "wait";
    case K::LoopExiting: return "exiting";
    }
    return "?";
}

TEST(EventLoop, DeliversItsNoticesInOrderAndWakesForPostedEvents) {
    SKARVELONS_START_XVFB(xvfb);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");

    auto loop = EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    LoopProxy proxy = loop->proxy();
    // Posted before the loop runs (a Ctrl+C during set-up): delivered in the
    // first iteration.
    ASSERT_TRUE(proxy.send_wake_up());

    std::vector<std::string> seen;
    int iteration = 0;
    std::thread poster;
    auto result = EventLoop::run(std::move(*loop), [&](const LoopEvent& e, ActiveLoop& active) {
        if (e.kind == K::Window && e.window.kind != WindowEvent::Kind::RedrawRequested) return;
        seen.push_back(name(e));
        if (e.kind == K::AboutToWait) {
            ++iteration;
            // The loop sleeps now; another thread wakes it.
            if (iteration == 1)
                poster = std::thread([proxy] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    proxy.send_wake_up();
                });
        }
        if (e.kind == K::User && iteration == 1) active.exit();
    });
    if (poster.joinable()) poster.join();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ(seen, (std::vector<std::string>{"new(init)", "resumed", "user", "redraw", "wait", "new(wait)", "user",
                                              "wait", "exiting"}));
    // The loop is gone: the proxy refuses.
    EXPECT_FALSE(proxy.send_wake_up());
}

// Whoever drives the window (the window tests) reads the screen only once
// the loop has said that it drew all input and has nothing left to do: the
// first frame after new input names the input handled, and the loop says it
// is idle only once every redraw asked for is drawn. Modifier keys are no
// input of their own; a wheel step is one.
TEST(EventLoop, SaysWhenItDrewNewInputAndWentIdleWithNothingDue) {
    SKARVELONS_START_XVFB(xvfb);
    setenv("DISPLAY", xvfb->display().c_str(), 1);
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("WAYLAND_SOCKET");
    unsetenv("SDL_VIDEODRIVER");
    test::LogCapture log("skarvelons=info,skarvelons::platform=debug");

    auto loop = EventLoop::try_new();
    ASSERT_TRUE(loop) << loop.error();
    auto graphics = create_window_and_context(*loop);
    ASSERT_TRUE(graphics) << graphics.error();
    LoopProxy proxy = loop->proxy();
    const auto xdotool = [&](const std::vector<std::string>& args) {
        return test::run_process("/usr/bin/xdotool", args, {{"DISPLAY", xvfb->display()}});
    };

    // Each input asks for three frames more; the frame count when each came.
    constexpr int frames_per_input = 3;
    int frames = 0, due = 0;
    std::vector<int> input_at;
    // The loop's lines of progress, as the driving thread took them.
    std::vector<std::string> lines;
    const auto take_until = [&](const std::function<bool(const std::string&)>& done) {
        for (;;) {
            for (std::string& l : log.take_lines()) {
                if (l.find(" inputs handled") == std::string::npos) continue;
                lines.push_back(std::move(l));
                if (done(lines.back())) return true;
            }
            if (!log.wait_for(" inputs handled")) return false;
        }
    };
    std::thread driver;
    auto result = EventLoop::run(std::move(*loop), [&](const LoopEvent& e, ActiveLoop& active) {
        if (e.kind == K::Resumed) {
            driver = std::thread([&, proxy] {
                const auto idle_with = [](int inputs) {
                    return [inputs](const std::string& l) {
                        return l.find("] idle after frame ") != std::string::npos &&
                               l.find(" with " + std::to_string(inputs) + " inputs handled") != std::string::npos;
                    };
                };
                if (take_until(idle_with(0))) {
                    const std::string id = xdotool({"search", "--name", "^Skarvelons$"}).out;
                    const std::string window = id.substr(0, id.find('\n'));
                    xdotool({"windowfocus", "--sync", window});
                    // Two inputs of the key, two of the button, one wheel step.
                    xdotool({"mousemove", "--window", window, "10", "10", "keydown", "shift", "key", "a", "keyup",
                             "shift", "click", "1", "click", "5"});
                    take_until(idle_with(5));
                }
                proxy.send_wake_up();
            });
        }
        if (e.kind == K::User) active.exit();
        if (e.kind != K::Window) return;
        using WK = WindowEvent::Kind;
        const WindowEvent& w = e.window;
        if (w.kind == WK::MouseWheel || w.kind == WK::MouseInput ||
            (w.kind == WK::KeyboardInput && !w.repeat && w.scancode != 225u)) {  // left shift
            input_at.push_back(frames);
            due = frames_per_input;
            graphics->window.request_redraw();
        }
        if (w.kind == WK::RedrawRequested) {
            ++frames;
            if (due > 0 && --due > 0) graphics->window.request_redraw();
        }
    });
    if (driver.joinable()) driver.join();
    ASSERT_TRUE(result) << result.error();
    ASSERT_EQ(input_at.size(), 5u);

    const std::regex line(R"(\] (idle after frame|frame) (\d+) (?:drawn )?with (\d+) inputs handled\n$)");
    int drawn_inputs = -1, last_inputs = 0;
    bool idle_last = false;
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_search(l, m, line)) << l;
        const bool idle = m[1].str() != "frame";
        const int frame = std::stoi(m[2].str()), inputs = std::stoi(m[3].str());
        SCOPED_TRACE(l);
        ASSERT_LE(inputs, static_cast<int>(input_at.size()));
        if (idle) {
            // Every frame due after the last input handled was drawn.
            if (inputs == 0) EXPECT_EQ(frame, 1);
            else EXPECT_EQ(frame, input_at[inputs - 1] + frames_per_input);
        } else if (inputs > drawn_inputs) {
            // The first frame drawn after new input: the one drawn with it.
            EXPECT_EQ(frame, inputs == 0 ? 1 : input_at[inputs - 1] + 1);
        } else {
            // Or the first after a sleep.
            EXPECT_TRUE(idle_last);
        }
        if (!idle) drawn_inputs = inputs;
        idle_last = idle;
        last_inputs = inputs;
    }
    EXPECT_EQ(last_inputs, 5);
    EXPECT_TRUE(idle_last);
}

}  // namespace
}  // namespace skarvelons::client::platform
