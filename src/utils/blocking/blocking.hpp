#pragma once
// The process's pool for blocking work (whole-file reads and the like): a
// few threads apart from the async runtime's workers, so that a slow disk
// never holds up the tasks of a game.
//
//   std::optional<Text> text = co_await blocking::run([path] { return read(path); });

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/thread_pool.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>
#include <type_traits>
#include <utility>

namespace skarvelons::utils::blocking {

asio::thread_pool& pool();

// Runs `job` on the blocking pool and resumes the caller on its own executor
// with the job's result; none when the job threw or did not complete.
template <class F>
asio::awaitable<std::optional<std::invoke_result_t<F>>> run(F job) {
    using R = std::invoke_result_t<F>;
    // Named steps: g++ 12 mishandles temporaries inside co_await expressions.
    auto work = [job = std::move(job)]() mutable -> asio::awaitable<R> { co_return job(); };
    auto completion = asio::co_spawn(pool().get_executor(), std::move(work), asio::use_awaitable);
    std::optional<R> result;
    try {
        result.emplace(co_await std::move(completion));
    } catch (...) {
        result.reset();
    }
    co_return result;
}

}  // namespace skarvelons::utils::blocking
