#pragma once
// Starts an awaitable operation now, on its own task; `get` waits for its
// outcome without polling.

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>

#include "net/runtime/notify.hpp"

namespace skarvelons::test {

template <class T>
class Started {
public:
    Started(const asio::any_io_executor& ex, asio::awaitable<T> op) : state_(std::make_shared<State>()) {
        asio::co_spawn(ex, run(state_, std::move(op)), asio::detached);
    }
    asio::awaitable<T> get() {
        auto state = state_;
        for (;;) {
            auto ticket = state->finished.ticket();
            if (state->done.load(std::memory_order_acquire)) break;
            co_await state->finished.wait(ticket);
        }
        co_return std::move(*state->out);
    }
    bool ready() const { return state_->done.load(std::memory_order_acquire); }

private:
    struct State {
        std::optional<T> out;
        // Published after `out`: the outcome is read only once this is seen
        // (a ticket alone orders nothing for a value written on another thread).
        std::atomic<bool> done{false};
        skarvelons::net::runtime::notify::Notify finished;
    };
    static asio::awaitable<void> run(std::shared_ptr<State> state, asio::awaitable<T> op) {
        state->out.emplace(co_await std::move(op));
        state->done.store(true, std::memory_order_release);
        state->finished.notify_waiters();
    }
    std::shared_ptr<State> state_;
};

}  // namespace skarvelons::test
