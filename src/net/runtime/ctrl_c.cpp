/*
 * Turns each SIGINT into a press of a shared counter: `listen_with` waits for the signal on the
 * coroutine's executor in a loop, calls `press` to count and log, then runs the caller's callback,
 * until waiting fails or is cancelled.
 */
#include "net/runtime/ctrl_c.hpp"

#include "log/log.hpp"

#include <asio/experimental/as_tuple.hpp>
#include <asio/signal_set.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>
#include <cstdio>
#include <cstdlib>

namespace skarvelons::net::runtime::ctrl_c {

namespace {
constexpr std::string_view target = "skarvelons::utils::ctrl_c";
}

CtrlCHandler::CtrlCHandler() : counter_(std::make_shared<std::atomic<std::uint8_t>>(0)) {}

CtrlCHandler::CtrlCHandler(Counter counter) : counter_(std::move(counter)) {}

void CtrlCHandler::press() {
    // `fetch_add` returns the count before this press, so presses one to three see 0, 1, 2 and log
    // 3, 2, 1 more; the fourth sees 3 and exits.
    std::uint8_t previous = counter_->fetch_add(1, std::memory_order_acq_rel);
    if (previous > 2) {
        log::info(target, "Forcefully exiting");
        // `_Exit` skips flushing stdio, so the log line is pushed out here first.
        std::fflush(stdout);
        std::fflush(stderr);
        // At once: no destructors, no waiting for the runtime's threads.
        std::_Exit(1);
    }
    log::info(target, "Ctrl+C intercepted, repeat {} more time(s) to forcefully exit", 3 - previous);
}

asio::awaitable<void> CtrlCHandler::listen() { co_await listen_with([] {}); }

asio::awaitable<void> CtrlCHandler::listen_with(std::function<void()> callback) {
    auto executor = co_await asio::this_coro::executor;
    asio::error_code ec;
    asio::signal_set signals(executor);
    // Taking an error code means a failed registration is logged and ends the listener instead of
    // throwing.
    signals.add(SIGINT, ec);
    if (ec) {
        log::warn(target, "failed waiting for Ctrl+C: {}", ec.message());
        co_return;
    }
    for (;;) {
        // `as_tuple` delivers errors as values, so cancellation can be told apart from a real
        // failure without an exception.
        auto [wait_ec, signal] = co_await signals.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
        (void)signal;
        if (wait_ec) {
            // Cancellation is the runtime shutting down, not a failure to report.
            if (wait_ec != asio::error::operation_aborted) {
                log::warn(target, "failed waiting for Ctrl+C: {}", wait_ec.message());
            }
            co_return;
        }
        // On the fourth press `press` never returns, so the callback is never run for it.
        press();
        callback();
    }
}

}  // namespace skarvelons::net::runtime::ctrl_c
