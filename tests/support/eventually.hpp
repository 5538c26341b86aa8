#pragma once
// Waits for something other work does, looking every 2 ms: true once `done`
// holds, false when `limit` passed first. For waiting on work (another
// thread's, or the tasks of the coroutine's own context), never on time: what
// a deadline brings comes by moving the clock (support/moved_clock.hpp), and
// the limit is only how long a loaded machine may take.
//
// `eventually` blocks the calling thread; `eventually_co` is for a coroutine,
// whose context runs other tasks meanwhile.

#include <asio/awaitable.hpp>
#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <chrono>
#include <functional>
#include <thread>

namespace skarvelons::test {

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// Awaited where it is called: `done` lives as long as that expression.
inline asio::awaitable<bool> eventually_co(const std::function<bool()>& done,
                                           std::chrono::milliseconds limit = std::chrono::seconds(60)) {
    const auto until = std::chrono::steady_clock::now() + limit;
    asio::steady_timer timer(co_await asio::this_coro::executor);
    while (!done()) {
        if (std::chrono::steady_clock::now() > until) co_return false;
        timer.expires_after(std::chrono::milliseconds(2));
        co_await timer.async_wait(asio::use_awaitable);
    }
    co_return true;
}

}  // namespace skarvelons::test
