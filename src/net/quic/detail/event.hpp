#pragma once
// A notification that wakes every coroutine waiting on it, confined to one
// strand. A waiter resumes after the notifying handler (at the end of its
// turn when on the same strand, see turn.hpp), never inside the notify call. Waits honour per-operation cancellation (the waiter completes with
// operation_aborted); a cancellation must be emitted on the same strand.

#include "net/quic/detail/turn.hpp"

#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/error.hpp>
#include <asio/post.hpp>

#include <cstdint>
#include <functional>
#include <system_error>
#include <utility>
#include <vector>

namespace skarvelons::net::quic::detail {

class Event {
public:
    Event() = default;
    Event(const Event&) = delete;
    Event& operator=(const Event&) = delete;
    ~Event() { notify_all(asio::error::operation_aborted); }

    template <class Token>
    auto async_wait(const asio::any_io_executor& fallback, Token&& token) {
        return asio::async_initiate<Token, void(std::error_code)>(
            [this, fallback](auto handler) {
                auto slot = asio::get_associated_cancellation_slot(handler);
                const std::uint64_t id = ++next_id_;
                if (slot.is_connected()) {
                    slot.assign([this, id](asio::cancellation_type) { cancel(id); });
                }
                // The executor is kept beside the handler, not inside its
                // wrapper: a coroutine's handler then fits the wrapper's own
                // storage and a wait allocates nothing.
                auto ex = asio::get_associated_executor(handler, fallback);
                waiters_.push_back(Waiter{id, std::move(ex),
                                          [h = std::move(handler)](std::error_code ec, bool clear_slot,
                                                                   const asio::any_io_executor& on) mutable {
                                              // Never clear the slot from inside its own handler.
                                              auto s = asio::get_associated_cancellation_slot(h);
                                              if (clear_slot && s.is_connected()) s.clear();
                                              if (!ec) {
                                                  Turn::later(on, [h = std::move(h)]() mutable { h(std::error_code{}); });
                                              } else {
                                                  Turn::later(on, [h = std::move(h), ec]() mutable { h(ec); });
                                              }
                                          }});
            },
            token);
    }

    // Completes every current waiter (later waiters wait for the next call).
    void notify_all(std::error_code ec = {}) {
        if (waiters_.empty()) return;
        // The list's storage is kept for the next waits.
        auto ws = std::exchange(spare_, {});
        ws.swap(waiters_);
        for (auto& w : ws) w.complete(ec, true, w.ex);
        ws.clear();
        if (spare_.capacity() == 0) spare_ = std::move(ws);
    }
    bool has_waiters() const { return !waiters_.empty(); }

    struct Waiter {
        std::uint64_t id;
        asio::any_io_executor ex;  // where the waiter resumes
        std::move_only_function<void(std::error_code, bool, const asio::any_io_executor&)> complete;
    };
    // Hands the waiters over without completing them: destroying them drops
    // the waiting operations (as a context's end drops its pending handlers).
    std::vector<Waiter> take_waiters() { return std::exchange(waiters_, {}); }

private:
    void cancel(std::uint64_t id) {
        for (auto it = waiters_.begin(); it != waiters_.end(); ++it) {
            if (it->id == id) {
                auto w = std::move(*it);
                waiters_.erase(it);
                w.complete(asio::error::operation_aborted, false, w.ex);
                return;
            }
        }
    }
    std::vector<Waiter> waiters_;
    std::vector<Waiter> spare_;
    std::uint64_t next_id_ = 0;
};

}  // namespace skarvelons::net::quic::detail
