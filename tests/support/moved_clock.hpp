#pragma once
// Time the tests move: the clock of a test's context, which its QUIC
// endpoints and game loops read (net/runtime/clock.hpp), let to pass in
// steps instead of waited for.

#include "net/quic/endpoint.hpp"
#include "net/runtime/clock.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <chrono>
#include <functional>

namespace skarvelons::test {

using MovedClock = net::runtime::clock::Clock;

inline MovedClock& clock_of(const asio::any_io_executor& ex) { return *MovedClock::of(ex); }

// Lets the endpoints' thread (which every endpoint of the context shares) take
// what came due and what the peers answered each other over loopback, and the
// test's own context what reached it: each round trip through a strand and
// back goes behind a poll of both contexts' sockets.
inline asio::awaitable<void> settle(net::quic::Endpoint endpoint, int rounds = 6) {
    const auto own = co_await asio::this_coro::executor;
    for (int i = 0; i < rounds; ++i) {
        co_await asio::post(endpoint.executor(), asio::use_awaitable);
        co_await asio::post(own, asio::use_awaitable);
        co_await asio::post(own, asio::use_awaitable);
    }
}

// Moves the context's clock `total` ahead in steps of `step`, settling after
// each, so that what one step brings due (a keep-alive, a deadline) is
// answered before the next; ends early once `done` holds.
inline asio::awaitable<void> pass_time(net::quic::Endpoint endpoint, std::chrono::nanoseconds total,
                                       std::chrono::nanoseconds step = std::chrono::milliseconds(10),
                                       std::function<bool()> done = {}) {
    MovedClock& clock = clock_of(co_await asio::this_coro::executor);
    for (std::chrono::nanoseconds passed{0}; passed < total; passed += step) {
        if (done && done()) co_return;
        clock.advance(std::min(step, total - passed));
        co_await settle(endpoint);
    }
}

}  // namespace skarvelons::test
