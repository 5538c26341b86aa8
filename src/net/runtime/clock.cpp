/*
 * Gives each execution context one shared Clock, held by a service, whose offset advance can push
 * forward, plus a Timer that waits on it. advance adds to the offset, then calls every live
 * watcher. A Timer's watcher posts a cancel of its steady_timer, so wait_until wakes, reads now()
 * again, and either re-arms or returns. share must run before the first Clock::of on that context,
 * because make_service throws once the service exists.
 */
#include "net/runtime/clock.hpp"

#include <asio/cancellation_state.hpp>
#include <asio/error.hpp>
#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>
#include <asio/redirect_error.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <system_error>
#include <utility>

namespace skarvelons::net::runtime::clock {

namespace {

struct ClockService : asio::execution_context::service {
    static inline asio::execution_context::id id;
    explicit ClockService(asio::execution_context& owner)
        : asio::execution_context::service(owner), clock(std::make_shared<Clock>()) {}
    ClockService(asio::execution_context& owner, std::shared_ptr<Clock> c)
        : asio::execution_context::service(owner), clock(std::move(c)) {}
    void shutdown() override {}
    const std::shared_ptr<Clock> clock;
};

}  // namespace

void Clock::advance(duration by) {
    // Zero or negative steps do nothing, so the offset never goes back.
    if (by.count() <= 0) return;
    offset_.fetch_add(by.count(), std::memory_order_acq_rel);
    // Watchers are copied out as strong pointers under the lock and called after it is released,
    // so a watcher may call watch without deadlocking.
    std::vector<std::shared_ptr<std::function<void()>>> live;
    {
        std::lock_guard lock(mutex_);
        std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
        for (const auto& w : watchers_) {
            if (auto f = w.lock()) live.push_back(std::move(f));
        }
    }
    for (const auto& f : live) (*f)();
}

// watchers_ keeps only weak pointers, so once the caller drops the returned handle, that watcher
// is pruned by the next watch or advance.
std::shared_ptr<void> Clock::watch(std::function<void()> f) {
    auto held = std::make_shared<std::function<void()>>(std::move(f));
    std::lock_guard lock(mutex_);
    std::erase_if(watchers_, [](const auto& w) { return w.expired(); });
    watchers_.push_back(held);
    return held;
}

std::shared_ptr<Clock> Clock::of(asio::execution_context& context) {
    return asio::use_service<ClockService>(context).clock;
}

std::shared_ptr<Clock> Clock::of(const asio::any_io_executor& executor) {
    return of(asio::query(executor, asio::execution::context));
}

void Clock::share(asio::execution_context& context, std::shared_ptr<Clock> clock) {
    asio::make_service<ClockService>(context, std::move(clock));
}

Timer::Timer(const asio::any_io_executor& executor)
    : clock_(Clock::of(executor)), timer_(std::make_shared<asio::steady_timer>(executor)) {
    // An advance may bring the deadline near or past: the wait looks again.
    watch_ = clock_->watch([executor, timer = std::weak_ptr(timer_)] {
        asio::post(executor, [timer] {
            if (auto t = timer.lock()) t->cancel();
        });
    });
}

asio::awaitable<void> Timer::wait_until(Clock::time_point at) {
    const auto timer = timer_;
    while (clock_->now() < at) {
        timer->expires_at(clock_->steady_at(at));
        std::error_code ec;
        co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
        // operation_aborted is how an advance wakes this wait, so it is not an error.
        if (ec && ec != asio::error::operation_aborted) throw std::system_error(ec);
        // Woken by an advance the loop looks again; cancelled from outside it ends.
        if ((co_await asio::this_coro::cancellation_state).cancelled() != asio::cancellation_type::none) {
            throw std::system_error(asio::error::operation_aborted);
        }
    }
}

}  // namespace skarvelons::net::runtime::clock
