#pragma once
// Runs a QUIC operation on its endpoint's strand, whatever executor awaits it.
//
// A coroutine whose own executor is the strand runs the operation inline, so
// its waits resume on the strand. Any other caller hands the operation over:
// it is spawned from the strand and its result comes back through the
// caller's executor. Testing the thread instead (running_in_this_thread) is
// not enough: a caller on the plain io_context can be running inline inside
// the strand (Asio completes a co_spawn there), and its next wait would then
// resume off the strand.
//
// The caller's cancellation reaches the operation on the strand only: the
// caller's slot just posts to the strand, where the operation's own slot is
// installed, emitted and cleared. (Asio 1.22's co_spawn would forward it
// synchronously, on the cancelling thread.)
//
// Operations are plain coroutine functions: g++ 12 mishandles lambda
// coroutines with captures.

#include <asio/any_io_executor.hpp>
#include <asio/associated_cancellation_slot.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <memory>
#include <utility>

namespace skarvelons::net::quic::detail {

using Strand = asio::strand<asio::any_io_executor>;

// Whether a coroutine with executor `ex` runs on `strand`.
inline bool runs_on(const asio::any_io_executor& ex, const Strand& strand) {
    const Strand* s = ex.target<Strand>();
    return s != nullptr && *s == strand;
}

struct Handover {
    explicit Handover(Strand s) : strand(std::move(s)) {}
    Strand strand;
    // Both strand-only.
    asio::cancellation_signal signal;
    bool finished = false;
};

// Spawns `op` from the strand; the handler runs on its own executor.
template <class T, class Token>
auto async_run_on(Strand strand, asio::awaitable<T> op, Token&& token) {
    return asio::async_initiate<Token, void(std::exception_ptr, T)>(
        [](auto handler, Strand strand, asio::awaitable<T> op) {
            auto state = std::make_shared<Handover>(std::move(strand));
            auto outer = asio::get_associated_cancellation_slot(handler);
            if (outer.is_connected()) {
                outer.assign([state](asio::cancellation_type type) {
                    asio::post(state->strand, [state, type] {
                        if (!state->finished) state->signal.emit(type);
                    });
                });
            }
            auto back = asio::prefer(asio::get_associated_executor(handler),
                                     asio::execution::outstanding_work.tracked);
            auto spawn = [state, op = std::move(op), handler = std::move(handler), back]() mutable {
                auto done = [state, handler = std::move(handler), back](std::exception_ptr e, T value) mutable {
                    state->finished = true;
                    state->signal.slot().clear();
                    asio::post(back, [handler = std::move(handler), e, value = std::move(value)]() mutable {
                        auto outer = asio::get_associated_cancellation_slot(handler);
                        if (outer.is_connected()) outer.clear();
                        std::move(handler)(e, std::move(value));
                    });
                };
                asio::co_spawn(state->strand, std::move(op),
                               asio::bind_cancellation_slot(state->signal.slot(), std::move(done)));
            };
            asio::post(state->strand, std::move(spawn));
        },
        token, std::move(strand), std::move(op));
}

template <class T>
asio::awaitable<T> on_strand(Strand strand, asio::awaitable<T> op) {
    // Named first: g++ 12 miscompiles co_await inside a condition.
    const asio::any_io_executor caller = co_await asio::this_coro::executor;
    const bool here = runs_on(caller, strand);
    if (here) co_return co_await std::move(op);
    T result = co_await async_run_on(std::move(strand), std::move(op), asio::use_awaitable);
    co_return result;
}

}  // namespace skarvelons::net::quic::detail
