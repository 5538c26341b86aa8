// Final tasks: awaited in order at the end of a client run, within a limit.

#include "client/shell/final_tasks.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

namespace skarvelons::client::shell::final_tasks_test {
namespace {

using namespace std::chrono_literals;

// Waits `delay` on a timer bound to the coroutine's own executor, then appends `name`, so the
// log's order shows which task ended first.
asio::awaitable<void> record_after(std::chrono::milliseconds delay, std::vector<std::string>* log, std::string name) {
    asio::steady_timer timer(co_await asio::this_coro::executor, delay);
    co_await timer.async_wait(asio::use_awaitable);
    log->push_back(std::move(name));
}

// An hour-long wait, so this task outlasts any limit the tests give.
asio::awaitable<void> never_ends() {
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
}

// Throws before its first suspension; the `co_return` makes this a coroutine, so the exception
// surfaces inside the spawned task rather than at the call.
asio::awaitable<void> fails() {
    throw std::runtime_error("failed");
    co_return;
}

// Spawns `finish` and runs handlers one at a time until its completion handler sets `done`; a
// thrown exception is ignored and leaves `result` false.
bool run_finish(asio::io_context& io, FinalTasks tasks, std::chrono::milliseconds limit) {
    bool result = false;
    bool done = false;
    asio::co_spawn(io, FinalTasks::finish(std::move(tasks), limit), [&](std::exception_ptr, bool r) {
        result = r;
        done = true;
    });
    while (!done) io.run_one();
    return result;
}

TEST(FinalTasks, EveryTaskIsAwaitedAFailedOneToo) {
    asio::io_context io;
    std::vector<std::string> log;
    FinalTasks tasks;
    tasks.push(JoinHandle::spawn(io.get_executor(), record_after(60ms, &log, "slow")));
    tasks.push(JoinHandle::spawn(io.get_executor(), fails()));
    tasks.push(JoinHandle::spawn(io.get_executor(), record_after(1ms, &log, "quick")));
    // The failing task in the middle does not stop the third from being awaited; "quick" (1ms) is
    // logged before "slow" (60ms).
    EXPECT_TRUE(run_finish(io, std::move(tasks), 60s));
    EXPECT_EQ(log, (std::vector<std::string>{"quick", "slow"}));
}

TEST(FinalTasks, PushDropsFinishedHandles) {
    asio::io_context io;
    std::vector<std::string> log;
    FinalTasks tasks;
    tasks.push(JoinHandle::spawn(io.get_executor(), record_after(0ms, &log, "a")));
    tasks.push(JoinHandle::spawn(io.get_executor(), record_after(0ms, &log, "b")));
    // Running to completion lets both zero-delay tasks end; `restart` is needed before `io` can
    // run handlers again.
    io.run();
    io.restart();
    tasks.push(JoinHandle::spawn(io.get_executor(), never_ends()));
    EXPECT_EQ(tasks.size(), 1u);
}

TEST(FinalTasks, ATaskThatNeverEndsIsLeftAfterTheLimit) {
    asio::io_context io;
    std::vector<std::string> log;
    FinalTasks tasks;
    tasks.push(JoinHandle::spawn(io.get_executor(), never_ends()));
    tasks.push(JoinHandle::spawn(io.get_executor(), record_after(1ms, &log, "done")));
    // Tasks run concurrently on `io`, so "done" is logged although the first task never ends and
    // `finish` gives up after 100ms.
    EXPECT_FALSE(run_finish(io, std::move(tasks), 100ms));
    EXPECT_EQ(log, (std::vector<std::string>{"done"}));
    // The hour-long timer is still pending; stopping leaves it unrun.
    io.stop();
}

}  // namespace
}  // namespace skarvelons::client::shell::final_tasks_test
