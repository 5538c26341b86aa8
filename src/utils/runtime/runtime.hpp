#pragma once
// The async runtime of one mode: an io_context run by a pool of worker
// threads. `block_on` builds one, runs a mode's body on it while the calling
// thread waits, then shuts it down and returns the body's result.
//
//   auto result = runtime::block_on([](asio::any_io_executor ex) { return body(ex); });
//
// The body receives the executor by value: a coroutine keeps its parameters,
// never what a reference parameter pointed to. Work that blocks a thread (a
// console read, a file read) belongs on a pool of its own, never on a worker:
// a worker that blocks also holds back what it had queued for itself.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skarvelons::utils::runtime {

class Runtime {
public:
    // One worker per core, at least two. A runtime that cannot start is a
    // fatal error: "Failed building the Runtime: {cause}".
    Runtime();
    explicit Runtime(std::size_t workers);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    asio::any_io_executor executor() { return io_.get_executor(); }
    std::size_t worker_count() const { return threads_.size(); }

    // Stops the workers and drops every task still pending (on the calling
    // thread). Idempotent; the destructor calls it.
    void shutdown();

private:
    void start(std::size_t workers);

    asio::io_context io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
    bool shut_ = false;
};

// Runs `make_body(executor)` (an awaitable) on a new runtime and blocks the
// calling thread until it completes; the runtime is shut down before the
// result is returned. Must not be called from a runtime's own thread.
template <class F>
auto block_on(F make_body) -> typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type {
    using T = typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type;
    Runtime runtime;
    std::mutex mutex;
    std::condition_variable done_cv;
    bool done = false;
    std::optional<T> result;
    std::exception_ptr failure;
    asio::co_spawn(runtime.executor(), make_body(runtime.executor()), [&](std::exception_ptr e, T value) {
        std::lock_guard lock(mutex);
        if (e) failure = e;
        else result.emplace(std::move(value));
        done = true;
        done_cv.notify_all();
    });
    {
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [&] { return done; });
    }
    runtime.shutdown();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

}  // namespace skarvelons::utils::runtime
