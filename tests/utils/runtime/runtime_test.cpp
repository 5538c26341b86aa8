/*
 * Exercises block_on, which builds a Runtime, runs an awaitable body on its executor and hands the
 * body's result or exception back to the blocking caller. The body gets the executor so it can
 * spawn further tasks on the same runtime. Those tasks do not keep the call alive: once the body
 * returns, any that are still pending are dropped.
 */
#include "utils/runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <expected>
#include <memory>
#include <stdexcept>
#include <string>

namespace {
using skarvelons::utils::runtime::block_on;
using skarvelons::utils::runtime::Runtime;
using namespace std::chrono_literals;

asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer timer(co_await asio::this_coro::executor, d);
    co_await timer.async_wait(asio::use_awaitable);
}

TEST(Runtime, BlockOnReturnsTheBodysResult) {
    auto ok = block_on([](asio::any_io_executor) -> asio::awaitable<std::expected<int, std::string>> {
        co_await sleep_for(1ms);
        co_return 42;
    });
    EXPECT_EQ(ok, 42);
    auto failed = block_on([](asio::any_io_executor) -> asio::awaitable<std::expected<int, std::string>> {
        co_return std::unexpected(std::string("no"));
    });
    EXPECT_EQ(failed, std::unexpected(std::string("no")));
}

// The flag is shared through a shared_ptr so the spawned coroutine's frame can set it from its
// destructor after the test body has already moved on.
TEST(Runtime, ShutdownDropsTasksStillPending) {
    auto dropped = std::make_shared<std::atomic<bool>>(false);
    struct Flag {
        std::shared_ptr<std::atomic<bool>> f;
        ~Flag() { *f = true; }
    };
    block_on([dropped](asio::any_io_executor ex) -> asio::awaitable<int> {
        // This task sleeps for an hour, so it can end only if shutdown destroys its frame;
        // destroying the frame runs ~Flag, which is what sets *dropped.
        asio::co_spawn(ex, [dropped]() -> asio::awaitable<void> {
            Flag flag{dropped};
            co_await sleep_for(1h);
        }, asio::detached);
        co_await sleep_for(5ms);
        co_return 0;
    });
    EXPECT_TRUE(*dropped);
}

TEST(Runtime, AnExceptionOfTheBodyReachesTheCaller) {
    EXPECT_THROW(block_on([](asio::any_io_executor) -> asio::awaitable<int> {
                     throw std::runtime_error("boom");
                     co_return 0;
                 }),
                 std::runtime_error);
}

// A default Runtime must report a worker count of at least 2, so tasks spawned on it can run on
// more than one thread.
TEST(Runtime, HasAtLeastTwoWorkers) { EXPECT_GE(Runtime().worker_count(), 2u); }

}  // namespace
