#pragma once
// The clock of what waits on time in the networking: the QUIC endpoints'
// deadlines and the game loop's ticks. It reads the steady clock plus an
// offset that only tests move: `advance` lets time pass at once, and every
// timer on the clock looks at its deadline again, so a test of an idle
// timeout or a tick takes no longer than the work it checks.
//
// Each execution context has one clock (`of`), made with it and shared by
// everything made on it; a context that works for another (the QUIC endpoint
// thread's) reads the other's (`share`).

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution_context.hpp>
#include <asio/steady_timer.hpp>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace skarvelons::net::runtime::clock {

class Clock {
public:
    using duration = std::chrono::nanoseconds;
    using time_point = std::chrono::time_point<std::chrono::steady_clock, duration>;

    Clock() = default;
    Clock(const Clock&) = delete;
    Clock& operator=(const Clock&) = delete;

    time_point now() const {
        return std::chrono::steady_clock::now() + duration(offset_.load(std::memory_order_acquire));
    }
    // Nanoseconds since the steady clock's epoch, as the QUIC library counts.
    std::uint64_t now_ns() const { return static_cast<std::uint64_t>(now().time_since_epoch().count()); }
    // The steady clock's time at which this clock reads `at`, unless it is
    // advanced before: what a system timer waits for.
    std::chrono::steady_clock::time_point steady_at(time_point at) const {
        return at - duration(offset_.load(std::memory_order_acquire));
    }

    // Moves the clock `by` ahead (a negative `by` changes nothing), then
    // calls every watcher on this thread.
    void advance(duration by);

    // Calls `f` after each advance for as long as the returned handle is
    // held. `f` must not block: it runs on the advancing thread.
    [[nodiscard]] std::shared_ptr<void> watch(std::function<void()> f);

    // The clock of a context, or of an executor's context.
    static std::shared_ptr<Clock> of(asio::execution_context& context);
    static std::shared_ptr<Clock> of(const asio::any_io_executor& executor);
    // Makes `context` read `clock`; only before anything asked for its own.
    static void share(asio::execution_context& context, std::shared_ptr<Clock> clock);

private:
    std::atomic<std::int64_t> offset_{0};
    std::mutex mutex_;
    std::vector<std::weak_ptr<std::function<void()>>> watchers_;
};

// A timer on a clock (its executor's): waits until the clock reads a time,
// woken to look again when the clock is advanced. Its executor must run
// handlers one at a time (a strand, or a context on one thread).
class Timer {
public:
    explicit Timer(const asio::any_io_executor& executor);
    Clock& clock() const { return *clock_; }
    asio::awaitable<void> wait_until(Clock::time_point at);

private:
    std::shared_ptr<Clock> clock_;
    std::shared_ptr<asio::steady_timer> timer_;
    std::shared_ptr<void> watch_;
};

}  // namespace skarvelons::net::runtime::clock
