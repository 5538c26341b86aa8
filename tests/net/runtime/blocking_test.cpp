// Blocking jobs beside a context: they run on the context's own pool, drop
// what they captured before the caller resumes, and the pool's threads are
// joined when the context shuts down, before anything of it is freed.

#include "net/runtime/blocking.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <optional>
#include <stdexcept>
#include <thread>

namespace {

namespace blocking = skarvelons::net::runtime::blocking;
using namespace std::chrono_literals;

TEST(Blocking, RunsOffTheCallersThreadAndDropsTheJobBeforeTheCallerResumes) {
    asio::io_context io;
    const auto caller = std::this_thread::get_id();
    auto held = std::make_shared<int>(5);
    std::optional<std::optional<int>> answer;
    long uses_after = -1;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto job = blocking::run([held, caller] {
                EXPECT_NE(std::this_thread::get_id(), caller);
                return *held + 1;
            });
            auto result = co_await std::move(job);
            uses_after = held.use_count();
            answer = result;
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, std::optional<int>(6));
    EXPECT_EQ(uses_after, 1);
}

TEST(Blocking, AJobThatThrowsGivesNoResult) {
    asio::io_context io;
    std::optional<std::optional<int>> answer;
    asio::co_spawn(
        io,
        [&]() -> asio::awaitable<void> {
            auto job = blocking::run([]() -> int { throw std::runtime_error("no"); });
            auto result = co_await std::move(job);
            answer = result;
        },
        asio::detached);
    io.run();
    ASSERT_TRUE(answer);
    EXPECT_FALSE(*answer);
}

// The context stops while a job still runs (as a runtime does once its body
// is done): its end waits for the job, whose hand-back then finds the context
// still there. Under the sanitizers a late thread would be a report.
TEST(Blocking, TheContextsEndWaitsForARunningJob) {
    for (int round = 0; round < 20; ++round) {
        std::atomic<bool> started = false, finished = false;
        {
            asio::io_context io;
            asio::co_spawn(
                io,
                [&]() -> asio::awaitable<void> {
                    auto job = blocking::run([&] {
                        started = true;
                        std::this_thread::sleep_for(2ms);
                        finished = true;
                        return 0;
                    });
                    (void)co_await std::move(job);
                },
                asio::detached);
            while (!started) io.run_one_for(1ms);
            io.stop();
        }
        EXPECT_TRUE(finished) << "round " << round;
    }
}

TEST(Blocking, EachContextHasItsOwnPool) {
    asio::io_context a, b;
    EXPECT_NE(&blocking::pool(a), &blocking::pool(b));
    EXPECT_EQ(&blocking::pool(a), &blocking::pool(a));
}

}  // namespace
