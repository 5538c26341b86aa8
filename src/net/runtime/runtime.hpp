#pragma once
// The async runtime of one mode: an io_context run by a pool of worker
// threads. `block_on` builds one, runs a mode's body on it while the calling
// thread waits (or, with `Body::OnCaller`, while the calling thread drives the
// body alone), then shuts it down and returns the body's result.
//
//   auto result = runtime::block_on([](asio::any_io_executor ex) { return body(ex); });
//   auto answer = runtime::block_on(make_body, {.body = runtime::Body::OnCaller});
//
// Lanes are contexts of one thread each, handed out in turn by `lane()`: a
// task that stays on one thread (a game's tick) runs there without waking
// the workers, and several such tasks use several cores. A lane's thread
// starts when the lane is first handed out.
//
// The body receives the workers' executor by value (for what it spawns): a
// coroutine keeps its parameters, never what a reference parameter pointed
// to. Work that blocks a thread (a console read, a file read) belongs on the
// blocking pool (utils/blocking), never on a worker: a worker that blocks
// also holds back what it had queued for itself.
//
// The end is in a fixed order: the workers stop and are joined, then every
// context drops its pending tasks and joins its blocking pool, and only when
// the runtime itself goes are the contexts freed, so no thread ever runs on a
// context that is gone.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <condition_variable>
#include <cstddef>
#include <exception>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skarvelons::net::runtime {

// Where `block_on` runs the body.
enum class Body {
    // As a task of the workers; the calling thread only waits (the server).
    OnWorkers,
    // On the calling thread, which drives it alone; what it spawns on the
    // executor it is given runs on the workers (info, the client's window
    // loop, which must stay on the main thread).
    OnCaller,
};

struct Options {
    // Worker threads; 0 is one per core, at least two.
    std::size_t threads = 0;
    Body body = Body::OnWorkers;
    // Lanes; 0 is one per core but one, at least one.
    std::size_t lanes = 0;
};

class Runtime {
public:
    // A runtime that cannot start its threads is a fatal error: "Failed
    // building the Runtime: {cause}".
    Runtime() : Runtime(Options{}) {}
    explicit Runtime(std::size_t threads) : Runtime(Options{.threads = threads}) {}
    explicit Runtime(Options options);
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;
    ~Runtime();

    // The workers.
    asio::any_io_executor executor() { return workers_.get_executor(); }
    std::size_t worker_count() const { return threads_.size(); }

    // The next lane in turn, its thread started on first use. Thread-safe.
    // After `shutdown` a lane takes tasks that never run (they are dropped
    // with the runtime).
    asio::any_io_executor lane();
    std::size_t lane_count() const { return lanes_.size(); }

    // Runs `make_body(executor())` (an awaitable) where the options said and
    // blocks the calling thread until it completes; then shuts the runtime
    // down (pending tasks are dropped) and returns the body's result, or
    // rethrows what the body threw. Once per runtime; never from one of its
    // own threads.
    template <class F>
    auto block_on(F make_body) -> typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type;

    // Stops the workers, drops every task still pending and joins every
    // thread that may touch the runtime, on the calling thread. Idempotent;
    // the destructor calls it, then frees the contexts: I/O objects made on
    // the runtime must be gone before the runtime.
    void shutdown();

private:
    // Exposes the two steps of a context's end, so that every context drops
    // its pending work (and joins its blocking pool) before any is freed:
    // tasks on one may hold sockets or timers of the other.
    struct Context : asio::io_context {
        using asio::io_context::io_context;
        using asio::io_context::destroy;
        using asio::io_context::shutdown;
    };

    Context workers_;
    // The calling thread's own context, with `Body::OnCaller`.
    std::optional<Context> caller_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;

    struct Lane {
        Context context{1};
        std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard;
        std::thread thread;
    };
    // Lanes never move: their threads run on them.
    std::vector<std::unique_ptr<Lane>> lanes_;
    std::mutex lanes_mutex_;  // lane starts, the turn and `down_`
    std::size_t next_lane_ = 0;
    bool down_ = false;
};

template <class F>
auto Runtime::block_on(F make_body) -> typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type {
    using T = typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type;
    std::optional<T> result;
    std::exception_ptr failure;
    if (caller_) {
        asio::co_spawn(*caller_, make_body(executor()), [&](std::exception_ptr e, T value) {
            if (e) failure = e;
            else result.emplace(std::move(value));
            caller_->stop();
        });
        caller_->run();
    } else {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        asio::co_spawn(executor(), make_body(executor()), [&](std::exception_ptr e, T value) {
            std::lock_guard lock(mutex);
            if (e) failure = e;
            else result.emplace(std::move(value));
            done = true;
            done_cv.notify_all();
        });
        std::unique_lock lock(mutex);
        done_cv.wait(lock, [&] { return done; });
    }
    shutdown();
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
}

// Builds a runtime, blocks the calling thread on the body and shuts the
// runtime down before returning the body's result.
template <class F>
auto block_on(F make_body, Options options = {})
    -> typename decltype(make_body(std::declval<asio::any_io_executor>()))::value_type {
    Runtime runtime(options);
    return runtime.block_on(std::move(make_body));
}

}  // namespace skarvelons::net::runtime
