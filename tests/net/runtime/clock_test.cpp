#include "net/runtime/clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
using namespace std::chrono_literals;
using skarvelons::net::runtime::clock::Clock;
using skarvelons::net::runtime::clock::Timer;

// Runs handlers until `done` holds, at most a few seconds.
template <class Done>
void run_until(asio::io_context& io, Done done) {
    for (int i = 0; i < 500 && !done(); ++i) io.run_one_for(10ms);
}

TEST(Clock, EachContextHasOneThatOnlyMovesForward) {
    asio::io_context a;
    asio::io_context b;
    EXPECT_EQ(Clock::of(a), Clock::of(a.get_executor()));
    EXPECT_NE(Clock::of(a), Clock::of(b));

    Clock& clock = *Clock::of(a);
    const auto before = clock.now();
    clock.advance(1h);
    EXPECT_GE(clock.now() - before, 1h);
    EXPECT_LT(Clock::of(b)->now() - before, 1h);
    // Never backwards.
    clock.advance(-2h);
    EXPECT_GE(clock.now() - before, 1h);
    // A system timer waits for the steady time at which the clock reads the deadline.
    const auto steady_before = std::chrono::steady_clock::now();
    const auto at = clock.now() + 1h;
    const auto steady_after = std::chrono::steady_clock::now();
    EXPECT_GE(clock.steady_at(at), steady_before + 1h);
    EXPECT_LE(clock.steady_at(at), steady_after + 1h);

    asio::io_context shared;
    Clock::share(shared, Clock::of(a));
    EXPECT_EQ(Clock::of(shared), Clock::of(a));
}

// Waits for a past time, then twice for an hour from then.
asio::awaitable<void> wait_three_times(Clock* clock, int* woken) {
    Timer timer(co_await asio::this_coro::executor);
    const auto past = clock->now() - 1s;
    co_await timer.wait_until(past);
    ++*woken;
    const auto first = clock->now() + 1h;
    co_await timer.wait_until(first);
    ++*woken;
    const auto second = clock->now() + 1h;
    co_await timer.wait_until(second);
    ++*woken;
}

// A wait an hour long ends as soon as the clock is moved past it, from
// another thread as from the waiting one; a wait already due takes nothing.
TEST(Clock, ATimerEndsWhenTheClockIsMovedPastItsDeadline) {
    asio::io_context io;
    Clock& clock = *Clock::of(io);
    int woken = 0;
    asio::co_spawn(io, wait_three_times(&clock, &woken), asio::detached);
    run_until(io, [&] { return woken == 1; });
    io.poll();
    EXPECT_EQ(woken, 1);
    std::thread([&] { clock.advance(30min); }).join();
    io.poll();
    EXPECT_EQ(woken, 1) << "half an hour early";
    std::thread([&] { clock.advance(30min); }).join();
    run_until(io, [&] { return woken == 2; });
    EXPECT_EQ(woken, 2);
    asio::post(io, [&] { clock.advance(2h); });
    run_until(io, [&] { return woken == 3; });
    EXPECT_EQ(woken, 3);
    io.poll();
    EXPECT_TRUE(io.stopped());
}

}  // namespace
