// The async runtime of a mode: the body on the calling thread, spawned tasks
// on the workers, and nothing left once the entry returns.

#include "modes/runtime.hpp"

#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <thread>

namespace skarvelons::modes {
namespace {

// Waits for ever, holding what it was given.
asio::awaitable<void> hold(std::shared_ptr<int> held, asio::ip::udp::socket socket) {
    asio::steady_timer forever(co_await asio::this_coro::executor, std::chrono::hours(24));
    co_await forever.async_wait(asio::use_awaitable);
}

TEST(Runtime, BodyOnTheCallingThreadTasksOnWorkersNothingLeftAfterwards) {
    const auto caller = std::this_thread::get_id();
    auto held = std::make_shared<int>(0);
    auto result = block_on<int>([&](asio::any_io_executor workers) -> asio::awaitable<int> {
        EXPECT_EQ(std::this_thread::get_id(), caller);
        auto body_ex = co_await asio::this_coro::executor;
        // A task on the workers answers from another thread.
        auto worker_thread = co_await asio::co_spawn(
            workers, []() -> asio::awaitable<std::thread::id> { co_return std::this_thread::get_id(); },
            asio::use_awaitable);
        EXPECT_NE(worker_thread, caller);
        EXPECT_EQ(std::this_thread::get_id(), caller);  // back on the calling thread
        // Tasks still pending at the end, each holding an I/O object of the
        // other side's context.
        asio::co_spawn(workers, hold(held, asio::ip::udp::socket(body_ex, asio::ip::udp::v4())), asio::detached);
        asio::co_spawn(body_ex, hold(held, asio::ip::udp::socket(workers, asio::ip::udp::v4())), asio::detached);
        co_return 7;
    });
    EXPECT_EQ(result, 7);
    // The pending tasks were dropped with what they held.
    EXPECT_EQ(held.use_count(), 1);
}

TEST(Runtime, EachEntryBuildsItsOwnRuntime) {
    for (int round = 0; round < 3; ++round) {
        auto value = block_on<int>([round](asio::any_io_executor) -> asio::awaitable<int> { co_return round; });
        EXPECT_EQ(value, round);
    }
}

}  // namespace
}  // namespace skarvelons::modes
