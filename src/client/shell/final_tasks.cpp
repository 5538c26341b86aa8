/*
 * Runs background jobs with a shared finished flag and awaits them by polling that flag on a 20 ms
 * timer. FinalTasks collects the handles and waits on them one after the other, all of them
 * against a single deadline.
 */
#include "client/shell/final_tasks.hpp"

#include <asio/co_spawn.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <exception>

#include "log/log.hpp"

namespace skarvelons::client::shell {

namespace {
constexpr std::string_view target = "skarvelons::game";
constexpr std::chrono::milliseconds poll_interval{20};
}  // namespace

JoinHandle JoinHandle::spawn(const asio::any_io_executor& executor, asio::awaitable<void> job) {
    // The flag is shared by the completion handler and the handle. The handler ignores the
    // exception_ptr, so a job that throws also sets it.
    auto done = std::make_shared<std::atomic<bool>>(false);
    asio::co_spawn(executor, std::move(job),
                   [done](std::exception_ptr) { done->store(true, std::memory_order_release); });
    return JoinHandle(std::move(done));
}

// Polls until the deadline. With a 50 ms limit and an unfinished job it sleeps 20, 20 and then 10
// ms before returning false. A zero limit returns false at once unless the job is already done.
asio::awaitable<bool> JoinHandle::wait_for(std::chrono::steady_clock::duration limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    auto executor = co_await asio::this_coro::executor;
    asio::steady_timer timer(executor);
    while (!finished()) {
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) co_return false;
        timer.expires_after(std::min<std::chrono::steady_clock::duration>(poll_interval, deadline - now));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

void FinalTasks::push(JoinHandle handle) {
    // Pruning here keeps the list from growing with jobs that ended long before shut-down.
    std::erase_if(handles_, [](const JoinHandle& h) { return h.finished(); });
    handles_.push_back(std::move(handle));
}

asio::awaitable<bool> FinalTasks::finish(FinalTasks tasks, std::chrono::steady_clock::duration limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    std::size_t left = 0;
    for (const JoinHandle& handle : tasks.handles_) left += handle.finished() ? 0 : 1;
    // With nothing running there is neither a log line nor a wait.
    if (left == 0) co_return true;
    log::info(target, "waiting for {} background task(s) to finish", left);
    for (const JoinHandle& handle : tasks.handles_) {
        const auto now = std::chrono::steady_clock::now();
        // Once the deadline has passed, later handles get a zero wait, which only checks their
        // flag.
        const auto remaining = deadline > now ? deadline - now : std::chrono::steady_clock::duration::zero();
        const bool finished = co_await handle.wait_for(remaining);
        (void)finished;
    }
    // Recounts after all the waits, because a job whose wait timed out early may have finished
    // while later ones were awaited.
    left = static_cast<std::size_t>(
        std::count_if(tasks.handles_.begin(), tasks.handles_.end(), [](const JoinHandle& h) { return !h.finished(); }));
    if (left > 0) {
        log::warn(target, "{} background task(s) did not finish within {} s, exiting without them", left,
                  std::chrono::duration<double>(limit).count());
        co_return false;
    }
    co_return true;
}

}  // namespace skarvelons::client::shell
