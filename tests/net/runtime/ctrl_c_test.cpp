/*
 * Tests the Ctrl+C handler by raising SIGINT inside the test process and driving an io_context
 * until the handler's listener has called back. `press_times` spawns the listener, polls once so
 * it is parked on the signal, then raises SIGINT and spins the context until the callback count
 * passes the press index. The tests check that three presses are counted, logged with a falling
 * repeat count and passed on, that a counter given at construction sees the presses, and that a
 * fourth press ends the process with status 1.
 */
#include "net/runtime/ctrl_c.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>

#include "support/log_capture.hpp"

namespace {
using skarvelons::net::runtime::ctrl_c::CtrlCHandler;
using namespace std::chrono_literals;

// Presses Ctrl+C `presses` times, each after the previous one was handled.
int press_times(asio::io_context& io, CtrlCHandler& handler, int presses) {
    int calls = 0;
    asio::co_spawn(io, handler.listen_with([&] { ++calls; }), asio::detached);
    io.poll();  // the listener is waiting now
    for (int i = 0; i < presses; ++i) {
        std::raise(SIGINT);
        // Press i (from 0) is handled once `calls` exceeds i, e.g. after the first raise the loop
        // runs until calls is 1; 2000 spins of 5ms bound each press at about ten seconds, so a
        // lost signal returns a short count instead of hanging.
        for (int spins = 0; calls <= i && spins < 2000; ++spins) io.run_for(5ms);
    }
    return calls;
}

TEST(CtrlC, FirstThreePressesAreCountedLoggedAndPassedOn) {
    asio::io_context io;
    CtrlCHandler handler;
    skarvelons::test::LogCapture logged;
    int calls = press_times(io, handler, 3);
    std::string log = logged.take();
    EXPECT_EQ(calls, 3);
    EXPECT_EQ(handler.counter()->load(), 3);
    // The remaining count falls 3, 2, 1 with each press, so the three lines must all appear and in
    // that order of position.
    auto p3 = log.find("Ctrl+C intercepted, repeat 3 more time(s) to forcefully exit");
    auto p2 = log.find("Ctrl+C intercepted, repeat 2 more time(s) to forcefully exit");
    auto p1 = log.find("Ctrl+C intercepted, repeat 1 more time(s) to forcefully exit");
    ASSERT_NE(p3, std::string::npos) << log;
    ASSERT_NE(p2, std::string::npos) << log;
    ASSERT_NE(p1, std::string::npos) << log;
    EXPECT_LT(p3, p2);
    EXPECT_LT(p2, p1);
    EXPECT_EQ(log.find("Forcefully exiting"), std::string::npos);
    EXPECT_NE(log.find("skarvelons::utils::ctrl_c"), std::string::npos);
}

TEST(CtrlC, SharedCounterSeesThePresses) {
    asio::io_context io;
    auto counter = std::make_shared<std::atomic<std::uint8_t>>(0);
    CtrlCHandler handler(counter);
    skarvelons::test::LogCapture quiet;
    press_times(io, handler, 1);
    EXPECT_EQ(counter->load(), 1);
}

TEST(CtrlCDeathTest, FourthPressExitsWithStatusOne) {
    // The threadsafe style re-runs the test binary for the child instead of forking the running
    // process, so the child does not inherit the parent's state.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            asio::io_context io;
            CtrlCHandler handler;
            press_times(io, handler, 4);
            std::exit(0);  // not reached
        },
        testing::ExitedWithCode(1),
        "repeat 3 more time.*repeat 2 more time.*repeat 1 more time.*Forcefully exiting");
}

}  // namespace
