#include "net/runtime/channel.hpp"

#include <asio/bind_executor.hpp>
#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {
namespace channel = skarvelons::net::runtime::channel;
using channel::TryReceiveError;
using channel::TrySendError;

TEST(Channel, BoundedTrySendAndTryReceive) {
    auto [tx, rx] = channel::bounded<int>(2);
    EXPECT_TRUE(tx.try_send(1).has_value());
    EXPECT_TRUE(tx.try_send(2).has_value());
    EXPECT_EQ(tx.try_send(3).error(), TrySendError::Full);
    EXPECT_EQ(*rx.try_receive(), 1);
    EXPECT_EQ(*rx.try_receive(), 2);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::Empty);
}

TEST(Channel, ClosedOnlyAfterEverySenderIsGoneAndTheQueueIsDrained) {
    auto [tx, rx] = channel::bounded<int>(4);
    auto tx2 = tx;
    EXPECT_TRUE(tx.try_send(1).has_value());
    tx.reset();
    EXPECT_TRUE(tx2.try_send(2).has_value());
    tx2.reset();
    EXPECT_EQ(*rx.try_receive(), 1);
    EXPECT_EQ(*rx.try_receive(), 2);
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::Closed);
}

TEST(Channel, ReceiverGoneFailsSendsAndDestroysWhatWasQueued) {
    auto [tx, rx] = channel::bounded<std::shared_ptr<int>>(4);
    auto item = std::make_shared<int>(7);
    EXPECT_TRUE(tx.try_send(item).has_value());
    EXPECT_EQ(item.use_count(), 2);
    rx.reset();
    EXPECT_EQ(item.use_count(), 1);
    EXPECT_TRUE(tx.is_closed());
    EXPECT_EQ(tx.try_send(item).error(), TrySendError::Closed);
}

TEST(Channel, WaitingEndsAcrossThreads) {
    asio::io_context io;
    auto [tx, rx] = channel::bounded<int>(1);
    std::vector<int> got;
    bool sender_done = false;
    asio::co_spawn(
        io,
        [&, tx = std::move(tx)]() mutable -> asio::awaitable<void> {
            for (int i = 0; i < 5; ++i) EXPECT_TRUE(co_await tx.send(i));  // waits while full
            sender_done = true;
        },
        asio::detached);
    std::thread consumer([&, rx = std::move(rx)]() mutable {
        asio::io_context own;
        asio::co_spawn(
            own,
            [&]() -> asio::awaitable<void> {
                while (auto v = co_await rx.receive()) got.push_back(*v);
            },
            asio::detached);
        own.run();
    });
    io.run();
    consumer.join();
    EXPECT_TRUE(sender_done);
    EXPECT_EQ(got, (std::vector<int>{0, 1, 2, 3, 4}));
}

TEST(Channel, SendWaitingForRoomFailsWhenTheReceiverLeaves) {
    asio::io_context io;
    auto [tx, rx] = channel::bounded<int>(1);
    EXPECT_TRUE(tx.try_send(0).has_value());
    std::optional<bool> sent;
    asio::co_spawn(io, [&, tx = tx]() mutable -> asio::awaitable<void> { sent = co_await tx.send(1); }, asio::detached);
    io.poll();
    EXPECT_FALSE(sent.has_value());
    rx.reset();
    io.restart();
    io.run();
    ASSERT_TRUE(sent.has_value());
    EXPECT_FALSE(*sent);
}

TEST(Channel, FullChannelMergesIntoTheNewestValue) {
    auto [tx, rx] = channel::bounded<std::string>(2);
    const auto replace = [](std::string& newest, std::string&& value) { newest = newest + "+" + value; };
    EXPECT_EQ(tx.send_or_merge_newest("a", replace), false);
    EXPECT_EQ(tx.send_or_merge_newest("b", replace), false);
    EXPECT_EQ(tx.send_or_merge_newest("c", replace), true);
    EXPECT_EQ(tx.send_or_merge_newest("d", replace), true);
    EXPECT_EQ(rx.size(), 2u);
    EXPECT_EQ(*rx.try_receive(), "a");
    EXPECT_EQ(*rx.try_receive(), "b+c+d");
    EXPECT_EQ(tx.send_or_merge_newest("e", replace), false);
    rx.reset();
    EXPECT_EQ(tx.send_or_merge_newest("f", replace).error(), TrySendError::Closed);
}

TEST(Channel, ClosedWaitsUntilTheReceiverLeaves) {
    asio::io_context io;
    auto [tx, rx] = channel::bounded<int>(1);
    bool closed = false;
    asio::co_spawn(
        io, [&, tx = tx]() -> asio::awaitable<void> {
            co_await tx.closed();
            closed = true;
        },
        asio::detached);
    io.poll();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(tx.try_send(1).has_value());
    EXPECT_EQ(*rx.try_receive(), 1);  // room appearing is not the end
    io.restart();
    io.poll();
    EXPECT_FALSE(closed);
    rx.reset();
    io.restart();
    io.run();
    EXPECT_TRUE(closed);
}

// A sender that must not wait: a full channel leaves the value with it and
// gives a ticket whose wait ends once room appears or the receiver leaves.
TEST(Channel, TrySendOrTicketKeepsTheValueAndWakesOnRoom) {
    asio::io_context io;
    auto [tx, rx] = channel::bounded<std::unique_ptr<int>>(1);
    skarvelons::net::runtime::notify::Notify::Ticket room = 0;
    auto first = std::make_unique<int>(1);
    EXPECT_TRUE(tx.try_send_or_ticket(std::move(first), room).has_value());
    auto second = std::make_unique<int>(2);
    auto full = tx.try_send_or_ticket(std::move(second), room);
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), TrySendError::Full);
    ASSERT_TRUE(second != nullptr);  // still the caller's
    EXPECT_EQ(*second, 2);

    int woken = 0;
    auto wait_on_io = [&](skarvelons::net::runtime::notify::Notify::Ticket t) {
        tx.async_wait_room(t, asio::bind_executor(io, [&](asio::error_code) { ++woken; }));
    };
    wait_on_io(room);
    io.poll();
    EXPECT_EQ(woken, 0);
    EXPECT_EQ(**rx.try_receive(), 1);  // room
    io.restart();
    io.poll();
    EXPECT_EQ(woken, 1);
    EXPECT_TRUE(tx.try_send_or_ticket(std::move(second), room).has_value());
    EXPECT_EQ(second, nullptr);

    EXPECT_FALSE(tx.try_send_or_ticket(std::make_unique<int>(3), room).has_value());
    wait_on_io(room);
    rx.reset();  // the receiver leaving ends the wait too
    io.restart();
    io.poll();
    EXPECT_EQ(woken, 2);
    EXPECT_EQ(tx.try_send_or_ticket(std::make_unique<int>(4), room).error(), TrySendError::Closed);
}

// Taking everything at once: in order, appended after what the caller
// holds, room for as many again, and the same Empty / Closed answers as a
// single take.
TEST(Channel, TryReceiveAllTakesEverythingQueuedInOrder) {
    auto [tx, rx] = channel::bounded<std::unique_ptr<int>>(3);
    std::vector<std::unique_ptr<int>> out;
    out.push_back(std::make_unique<int>(-1));
    EXPECT_EQ(rx.try_receive_all(out).error(), TryReceiveError::Empty);
    for (int i = 0; i < 3; ++i) ASSERT_TRUE(tx.try_send(std::make_unique<int>(i)).has_value());
    EXPECT_EQ(tx.try_send(std::make_unique<int>(9)).error(), TrySendError::Full);
    EXPECT_EQ(rx.try_receive_all(out), 3u);
    EXPECT_EQ(rx.size(), 0u);
    EXPECT_EQ(rx.try_receive_all(out).error(), TryReceiveError::Empty);
    for (int i = 3; i < 6; ++i) ASSERT_TRUE(tx.try_send(std::make_unique<int>(i)).has_value());
    EXPECT_EQ(**rx.try_receive(), 3);
    tx.reset();
    // The last sender is gone, but two values wait: they come first.
    EXPECT_EQ(rx.try_receive_all(out), 2u);
    EXPECT_EQ(rx.try_receive_all(out).error(), TryReceiveError::Closed);
    std::vector<int> got;
    for (const auto& v : out) got.push_back(*v);
    EXPECT_EQ(got, (std::vector<int>{-1, 0, 1, 2, 4, 5}));
}

// Values keep their order however pushes and takes interleave: the queue's
// array wraps around and grows under values still queued, and the newest is
// the one merged into when full.
TEST(Channel, OrderHoldsAcrossWrapAroundAndGrowth) {
    auto [tx, rx] = channel::bounded<std::unique_ptr<int>>(300);
    int next_in = 0, next_out = 0;
    // (push, take) steps: wrap a small array, grow it while wrapped, drain.
    for (auto [push, take] : std::vector<std::pair<int, int>>{{3, 2}, {3, 3}, {6, 2}, {40, 20}, {250, 0}, {0, 275}}) {
        for (int i = 0; i < push; ++i) ASSERT_TRUE(tx.try_send(std::make_unique<int>(next_in++)).has_value());
        for (int i = 0; i < take; ++i) {
            auto v = rx.try_receive();
            ASSERT_TRUE(v.has_value());
            EXPECT_EQ(**v, next_out++);
        }
        EXPECT_EQ(rx.size(), static_cast<std::size_t>(next_in - next_out));
    }
    EXPECT_EQ(rx.try_receive().error(), TryReceiveError::Empty);

    auto [mtx, mrx] = channel::bounded<std::string>(4);
    const auto join = [](std::string& newest, std::string&& value) { newest += value; };
    for (const char* v : {"a", "b", "c"}) EXPECT_EQ(mtx.send_or_merge_newest(v, join), false);
    EXPECT_EQ(*mrx.try_receive(), "a");
    EXPECT_EQ(*mrx.try_receive(), "b");
    for (const char* v : {"d", "e", "f", "g"}) EXPECT_EQ(mtx.send_or_merge_newest(v, join), std::string(v) == "g");
    for (const char* v : {"c", "d", "e", "fg"}) EXPECT_EQ(*mrx.try_receive(), v);
}

}  // namespace
