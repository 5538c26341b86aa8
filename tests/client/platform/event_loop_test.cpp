// The event loop under a private X server: its notices in order, wake-ups
// posted before it runs and from another thread while it sleeps, the exit.

#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "client/platform/event_loop.hpp"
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

}  // namespace
}  // namespace skarvelons::client::platform
