/*
 * Tests the Task handle: Task<T>::run starts an awaitable that yields an Outcome on an executor
 * and returns at once with a handle whose get() gives the outcome one time and nothing otherwise.
 * Helpers build jobs that finish after a delay, wait an hour, or throw, and Flags with a DropGuard
 * shows whether a job's frame was destroyed and whether it got past its wait. The tests cover
 * single delivery, the non-blocking start, cancellation when the handle is dropped or replaced, a
 * job ending without an outcome, and release of an outcome never taken.
 */
#include "net/runtime/runtime.hpp"
#include "net/runtime/task.hpp"
#include "support/eventually.hpp"

#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {
using skarvelons::net::runtime::task::Task;
using namespace std::chrono_literals;
using skarvelons::test::eventually;

// A runtime with two worker threads, as the client's jobs see it.
struct Runtime : skarvelons::net::runtime::Runtime {
    // Two workers, so jobs run while the test thread sleeps and polls.
    Runtime() : skarvelons::net::runtime::Runtime(2) {}
};

asio::awaitable<Task<int>::Outcome> after(std::chrono::milliseconds delay, Task<int>::Outcome outcome) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    co_return outcome;
}

struct Flags {
    std::atomic<bool> dropped{false};
    std::atomic<bool> ran_past_wait{false};
};

struct DropGuard {
    Flags* flags;
    ~DropGuard() { flags->dropped = true; }
};

asio::awaitable<Task<int>::Outcome> waits_long(Flags* flags) {
    DropGuard guard{flags};
    asio::steady_timer timer(co_await asio::this_coro::executor, 1h);
    co_await timer.async_wait(asio::use_awaitable);
    flags->ran_past_wait = true;
    co_return 1;
}

TEST(Task, OutcomeIsTakenExactlyOnce) {
    Runtime rt;
    struct Case {
        Task<int>::Outcome outcome;
    };
    // One success and one error outcome, each going through the same take-once path.
    for (const Case& c : {Case{7}, Case{std::unexpected(std::string("failed connecting: refused"))}}) {
        auto task = Task<int>::run(rt.executor(), after(5ms, c.outcome));
        std::optional<Task<int>::Outcome> got;
        ASSERT_TRUE(eventually([&] { return (got = task.get()).has_value(); }));
        EXPECT_EQ(*got, c.outcome);
        // After the outcome was taken, later get() calls stay empty even with time for the job to
        // deliver again.
        std::this_thread::sleep_for(5ms);
        EXPECT_FALSE(task.get().has_value());
        EXPECT_FALSE(task.get().has_value());
    }
}

TEST(Task, RunReturnsBeforeTheJobRuns) {
    asio::io_context io;  // not running yet
    // The context is not running, so an empty get() shows run only schedules the job.
    auto task = Task<int>::run(io.get_executor(), after(0ms, 3));
    EXPECT_FALSE(task.get().has_value());
    io.run();
    EXPECT_EQ(task.get(), Task<int>::Outcome(3));
}

TEST(Task, DroppingTheHandleCancelsAWaitingJob) {
    Runtime rt;
    Flags flags;
    {
        auto task = Task<int>::run(rt.executor(), waits_long(&flags));
        std::this_thread::sleep_for(10ms);
        EXPECT_FALSE(task.get().has_value());
    }
    // The guard firing while ran_past_wait stays false means the job was cancelled inside its hour
    // wait, not completed.
    EXPECT_TRUE(eventually([&] { return flags.dropped.load(); }));
    EXPECT_FALSE(flags.ran_past_wait);
}

TEST(Task, ReplacingTheHandleCancelsTheOldJobOnly) {
    Runtime rt;
    Flags first;
    auto task = Task<int>::run(rt.executor(), waits_long(&first));
    // Assigning a new handle must cancel the first job and still deliver the second one's outcome.
    task = Task<int>::run(rt.executor(), after(5ms, 2));
    EXPECT_TRUE(eventually([&] { return first.dropped.load(); }));
    EXPECT_FALSE(first.ran_past_wait);
    std::optional<Task<int>::Outcome> got;
    ASSERT_TRUE(eventually([&] { return (got = task.get()).has_value(); }));
    EXPECT_EQ(*got, Task<int>::Outcome(2));
}

asio::awaitable<Task<int>::Outcome> fails_fatally() {
    asio::steady_timer timer(co_await asio::this_coro::executor, 1ms);
    co_await timer.async_wait(asio::use_awaitable);
    // The job ends by throwing, so it never produces an Outcome and get() stays empty as for a job
    // still running.
    throw std::runtime_error("lock poisoned");
}

TEST(Task, AJobThatEndsWithoutOutcomeReadsAsRunning) {
    asio::io_context io;
    auto task = Task<int>::run(io.get_executor(), fails_fatally());
    io.run();  // the job has ended
    EXPECT_FALSE(task.get().has_value());
    EXPECT_FALSE(task.get().has_value());
}

TEST(Task, AnOutcomeNeverTakenIsDroppedWithTheHandle) {
    asio::io_context io;
    auto shared = std::make_shared<int>(5);
    std::weak_ptr<int> watch = shared;
    {
        auto task = Task<std::shared_ptr<int>>::run(
            io.get_executor(), [](std::shared_ptr<int> p) -> asio::awaitable<Task<std::shared_ptr<int>>::Outcome> {
                // The outcome owns the only reference to the int, so it expires only if the
                // untaken outcome is freed.
                co_return p;
            }(std::move(shared)));
        io.run();
    }
    // Running the context again lets any cleanup queued by the handle's destruction run before the
    // weak_ptr is checked.
    io.restart();
    io.run();
    EXPECT_TRUE(watch.expired());
}

}  // namespace
