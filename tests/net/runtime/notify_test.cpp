#include "net/runtime/notify.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/bind_executor.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {
using skarvelons::net::runtime::notify::Notify;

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

// Two threads hand a turn back and forth, each waking the other through a
// Notify: a notification lost between the waiter's ticket and its
// registration (or one the notifier skips as "nobody waits") leaves both
// waiting, and the rounds never finish.
TEST(Notify, NoWakeUpIsLostBetweenThreads) {
    constexpr int rounds = 20000;
    asio::io_context io_a, io_b;
    // After the contexts: a stuck waiter is aborted before its context goes.
    Notify a_moved, b_moved;
    std::atomic<int> turn = 0;
    auto player = [&](int me, Notify& mine, Notify& theirs) -> asio::awaitable<void> {
        for (int r = 0; r < rounds; ++r) {
            for (;;) {
                Notify::Ticket ticket = theirs.ticket();
                if (turn.load() == 2 * r + me) break;
                co_await theirs.wait(ticket);
            }
            turn.store(2 * r + me + 1);
            mine.notify_waiters();
        }
    };
    asio::co_spawn(io_a, player(0, a_moved, b_moved), asio::detached);
    asio::co_spawn(io_b, player(1, b_moved, a_moved), asio::detached);
    auto a = std::async(std::launch::async, [&] { io_a.run(); });
    auto b = std::async(std::launch::async, [&] { io_b.run(); });
    // Only a hang fails this; the limit is far above any real run.
    const bool finished = a.wait_for(std::chrono::seconds(120)) == std::future_status::ready &&
                          b.wait_for(std::chrono::seconds(120)) == std::future_status::ready;
    EXPECT_TRUE(finished) << "stuck at turn " << turn.load() << " of " << 2 * rounds;
    io_a.stop();
    io_b.stop();
    a.wait();
    b.wait();
    EXPECT_EQ(turn.load(), 2 * rounds);
}

// A notification wakes only the waits whose ticket it follows: a wait that
// took its ticket after it goes on waiting, also with other waiters woken.
TEST(Notify, ANotificationWakesOnlyTheTicketsBeforeIt) {
    asio::io_context io;
    Notify n;
    std::vector<int> woken;
    auto wait_as = [&](int who, Notify::Ticket ticket) -> asio::awaitable<void> {
        co_await n.wait(ticket);
        woken.push_back(who);
    };
    asio::co_spawn(io, wait_as(1, n.ticket()), asio::detached);
    run_ready(io);
    n.notify_waiters();
    asio::co_spawn(io, wait_as(2, n.ticket()), asio::detached);
    run_ready(io);
    EXPECT_EQ(woken, std::vector<int>{1});
    n.notify_waiters();
    n.notify_waiters();
    asio::co_spawn(io, wait_as(3, n.ticket()), asio::detached);
    run_ready(io);
    EXPECT_EQ(woken, (std::vector<int>{1, 2}));
    n.notify_waiters();
    run_ready(io);
    EXPECT_EQ(woken, (std::vector<int>{1, 2, 3}));
}

// Waits registered from one thread while another notifies without pause
// (the list is taken in part while it grows): every wait whose ticket came
// before the last notification is woken, the rest stay until the Notify
// ends, and none ends twice.
TEST(Notify, RacingWaitsAndNotificationsEndEveryWaitOnce) {
    asio::io_context io;  // outlives the Notify, which aborts what is left on it
    constexpr int waits = 200000;
    std::vector<Notify::Ticket> tickets(waits);
    std::atomic<int> woken = 0, aborted = 0;
    std::ptrdiff_t due = 0;
    {
        Notify n;
        std::atomic<bool> registering = true;
        std::thread notifier([&] {
            while (registering.load()) n.notify_waiters();
        });
        for (int i = 0; i < waits; ++i) {
            tickets[i] = n.ticket();
            n.async_wait(tickets[i], asio::bind_executor(io, [&](asio::error_code ec) { ++(ec ? aborted : woken); }));
        }
        registering = false;
        notifier.join();
        const Notify::Ticket last = n.ticket();
        io.poll();
        due = std::count_if(tickets.begin(), tickets.end(), [&](Notify::Ticket t) { return t < last; });
        EXPECT_EQ(woken.load(), due);
        EXPECT_EQ(aborted.load(), 0);
    }
    io.restart();
    io.poll();
    EXPECT_EQ(woken.load(), due);
    EXPECT_EQ(aborted.load(), waits - due);
}

}  // namespace
