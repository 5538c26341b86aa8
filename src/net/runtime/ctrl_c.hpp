#pragma once
// Counts Ctrl+C presses. The first three are logged and handed to a callback
// (the client leaves its loop; the dedicated server only logs, its console
// stops it); the fourth ends the process at once with status 1.

#include <asio/awaitable.hpp>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>

namespace skarvelons::net::runtime::ctrl_c {

class CtrlCHandler {
public:
    using Counter = std::shared_ptr<std::atomic<std::uint8_t>>;

    CtrlCHandler();
    // Shares a counter that another party reads (the client's event handler).
    explicit CtrlCHandler(Counter counter);

    const Counter& counter() const { return counter_; }

    // Waits for presses until waiting fails; run as a task of its own.
    asio::awaitable<void> listen();
    asio::awaitable<void> listen_with(std::function<void()> callback);

    // Counts one press: logs the countdown for the first three presses;
    // logs and exits the process with status 1 on the fourth.
    void press();

private:
    Counter counter_;
};

}  // namespace skarvelons::net::runtime::ctrl_c
