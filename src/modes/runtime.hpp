#pragma once
// The async runtime of one mode: a pool of worker threads for the tasks the
// mode spawns, and the calling thread, which drives the mode's body alone
// (the client's window loop must stay on the main thread). Built just before
// the mode starts and gone, with every task still pending, before the mode's
// entry returns.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>

#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace skarvelons::modes {

class Runtime {
public:
    Runtime();
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // Where spawned tasks run: the worker threads.
    asio::any_io_executor workers() { return pool_.get_executor(); }
    // Where the body runs: the calling thread.
    asio::any_io_executor caller() { return main_.get_executor(); }

    // Runs the body on the calling thread until it finishes, then shuts the
    // whole runtime down (pending tasks are dropped) and returns its result.
    // The body gets the workers' executor for what it spawns.
    template <class T>
    T block_on(std::function<asio::awaitable<T>(asio::any_io_executor)> body) {
        std::optional<T> result;
        std::exception_ptr failure;
        asio::co_spawn(main_, body(workers()), [&](std::exception_ptr e, T value) {
            if (e) {
                failure = e;
            } else {
                result.emplace(std::move(value));
            }
            main_.stop();
        });
        main_.run();
        shutdown();
        if (!result) fail(failure);
        return std::move(*result);
    }

private:
    // Exposes the two steps of a context's end, so that both contexts drop
    // their pending work before either is destroyed: tasks on one may hold
    // sockets or timers of the other.
    struct Context : asio::io_context {
        using asio::io_context::destroy;
        using asio::io_context::shutdown;
    };

    void shutdown();
    [[noreturn]] static void fail(std::exception_ptr failure);

    Context pool_;
    Context main_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> guard_;
    std::vector<std::thread> threads_;
    bool down_ = false;
};

// Builds a runtime, blocks the calling thread on the body and shuts the
// runtime down before returning the body's result.
template <class T>
T block_on(std::function<asio::awaitable<T>(asio::any_io_executor)> body) {
    Runtime runtime;
    return runtime.block_on<T>(std::move(body));
}

}  // namespace skarvelons::modes
