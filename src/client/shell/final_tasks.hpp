#pragma once
// Background jobs the client must let finish before the process ends (a
// server hosted from the menus), and the bounded waits of the shut-down.
// Waits poll a finished flag on a short timer: they happen only once the
// window is gone, and never wait past their limit.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <atomic>
#include <chrono>
#include <memory>
#include <vector>

namespace skarvelons::client::shell {

// The handle of a job spawned with `JoinHandle::spawn`. Dropping it does not
// stop the job.
class JoinHandle {
public:
    // Starts `job` on the executor's runtime; a job that throws counts as
    // finished.
    static JoinHandle spawn(const asio::any_io_executor& executor, asio::awaitable<void> job);

    bool finished() const { return done_->load(std::memory_order_acquire); }

    // Waits until the job has finished or `limit` has passed; true when it
    // finished.
    asio::awaitable<bool> wait_for(std::chrono::steady_clock::duration limit) const;

private:
    explicit JoinHandle(std::shared_ptr<std::atomic<bool>> done) : done_(std::move(done)) {}
    std::shared_ptr<std::atomic<bool>> done_;
};

class FinalTasks {
public:
    // Drops the handles of jobs that have already finished, then appends.
    void push(JoinHandle handle);
    std::size_t size() const { return handles_.size(); }

    // Awaits every handle in the order they were added, all of them within
    // `limit` together; what is still running then is logged and left to
    // the runtime's end. True when everything finished.
    static asio::awaitable<bool> finish(FinalTasks tasks, std::chrono::steady_clock::duration limit);

private:
    std::vector<JoinHandle> handles_;
};

// How long the shut-down waits for the final tasks.
inline constexpr std::chrono::seconds final_tasks_limit{30};

}  // namespace skarvelons::client::shell
