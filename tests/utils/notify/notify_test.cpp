#include "utils/notify/notify.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace {
using skarvelons::utils::notify::Notify;

// Runs whatever is ready, also after the context ran out of work before.
void run_ready(asio::io_context& io) {
    io.restart();
    io.poll();
}

asio::awaitable<void> count_wake(Notify& n, std::atomic<int>& woken) {
    co_await n.wait();
    ++woken;
}

TEST(Notify, WakesEveryWaiterOnce) {
    asio::io_context io;
    Notify n;
    std::atomic<int> woken = 0;
    for (int i = 0; i < 3; ++i) asio::co_spawn(io, count_wake(n, woken), asio::detached);
    run_ready(io);
    EXPECT_EQ(woken, 0);
    std::thread([&] { n.notify_waiters(); }).join();  // from another thread
    run_ready(io);
    EXPECT_EQ(woken, 3);
    // A task that starts waiting afterwards waits for the next one.
    asio::co_spawn(io, count_wake(n, woken), asio::detached);
    run_ready(io);
    EXPECT_EQ(woken, 3);
    n.notify_waiters();
    run_ready(io);
    EXPECT_EQ(woken, 4);
}

TEST(Notify, ATicketRemembersANotificationThatCameBeforeTheWait) {
    asio::io_context io;
    Notify n;
    Notify::Ticket ticket = n.ticket();
    n.notify_waiters();
    bool done = false;
    asio::co_spawn(io, [&]() -> asio::awaitable<void> {
        co_await n.wait(ticket);
        done = true;
    }, asio::detached);
    run_ready(io);
    EXPECT_TRUE(done);
}

TEST(Notify, ACancelledWaitEndsAndUnregisters) {
    asio::io_context io;
    Notify n;
    asio::cancellation_signal cancel;
    bool aborted = false;
    asio::co_spawn(io, n.wait(), asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr e) {
        aborted = e != nullptr;
    }));
    run_ready(io);
    cancel.emit(asio::cancellation_type::terminal);
    run_ready(io);
    EXPECT_TRUE(aborted);
    n.notify_waiters();  // nothing left to wake
    run_ready(io);
}

// The woken task's context ends and is destroyed on its own thread while the
// notifying thread is still inside notify_waiters: nothing of that context
// may be touched by the notifier afterwards (ASan sees it if it is).
TEST(Notify, AWokenContextMayEndWhileTheNotifierIsStillRunning) {
    for (int round = 0; round < 300; ++round) {
        Notify n;
        std::atomic<int> waiting = 0;
        std::vector<std::thread> waiters;
        for (int w = 0; w < 3; ++w) {
            waiters.emplace_back([&] {
                asio::io_context own;
                asio::co_spawn(own, [&]() -> asio::awaitable<void> {
                    Notify::Ticket ticket = n.ticket();
                    ++waiting;
                    co_await n.wait(ticket);
                }, asio::detached);
                own.run();
            });
        }
        while (waiting < 3) std::this_thread::yield();  // every ticket is taken
        n.notify_waiters();
        for (auto& t : waiters) t.join();
    }
}

// Cancellation racing a notification from another thread: either way the wait
// ends once and leaves nothing registered (a waiter left behind would keep
// its context running and the test would never end).
TEST(Notify, CancellationRacingANotificationEndsTheWaitOnce) {
    for (int round = 0; round < 300; ++round) {
        Notify n;
        asio::io_context io;
        asio::cancellation_signal cancel;
        std::atomic<int> ended = 0;
        std::atomic<bool> waiting = false;
        asio::co_spawn(io, [&]() -> asio::awaitable<void> {
            Notify::Ticket ticket = n.ticket();
            waiting = true;
            co_await n.wait(ticket);
        }, asio::bind_cancellation_slot(cancel.slot(), [&](std::exception_ptr) { ++ended; }));
        io.poll();
        ASSERT_TRUE(waiting);
        std::thread notifier([&] { n.notify_waiters(); });
        cancel.emit(asio::cancellation_type::terminal);
        io.restart();
        io.run();
        notifier.join();
        EXPECT_EQ(ended, 1);
    }
}

}  // namespace
