#pragma once
// Pools for blocking work (a console read, whole-file reads and the like): a
// few threads apart from the async runtime's workers, so that a slow disk
// never holds up the tasks of a game.
//
//   std::optional<Text> text = co_await blocking::run([path] { return read(path); });
//
// Each execution context has a pool of its own, started at its first use and
// stopped and joined when the context shuts down, before anything of the
// context is freed: a blocking thread that hands a result back touches the
// context (its queue, the handler's work count) after the awaiting task may
// already have resumed and the runtime begun to end. A job still running at
// that point is waited for.

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/context.hpp>
#include <asio/execution_context.hpp>
#include <asio/query.hpp>
#include <asio/this_coro.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace skarvelons::net::runtime::blocking {

// The blocking pool that belongs to `context`.
asio::thread_pool& pool(asio::execution_context& context);

namespace detail {

// Runs the job on the pool's thread and drops it there, with everything it
// captured, before the caller resumes: nothing the job held is ever freed on
// a blocking thread after its owner's context is gone.
template <class F>
asio::awaitable<std::invoke_result_t<F>> call(F job) {
    std::optional<F> held(std::move(job));
    auto result = (*held)();
    held.reset();
    co_return result;
}

}  // namespace detail

// Runs `job` on the blocking pool of the caller's context and resumes the
// caller on its own executor with the job's result; none when the job threw
// or did not complete.
template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> run(F job) {
    using R = std::invoke_result_t<F>;
    auto executor = co_await asio::this_coro::executor;
    asio::thread_pool& threads = pool(asio::query(executor, asio::execution::context));
    // Named steps: g++ 12 mishandles temporaries inside co_await expressions.
    auto work = detail::call(std::move(job));
    auto completion = asio::co_spawn(threads.get_executor(), std::move(work), asio::use_awaitable);
    std::optional<R> result;
    try {
        result.emplace(co_await std::move(completion));
    } catch (...) {
        result.reset();
    }
    co_return result;
}

}  // namespace skarvelons::net::runtime::blocking
