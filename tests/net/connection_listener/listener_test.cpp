/*
 * Tests the two connection listeners. NetworkedConnectionListener::create returns a listener and a
 * sender. get yields Incoming for each queued pair, Empty when the queue is empty but a sender
 * still exists, and Closed once every sender is gone and the queue is drained. Probe counts its
 * own destructions, so the tests can see when a connection that was never accepted gets dropped.
 * The singleplayer listener hands out its single connection once and reports Empty after that.
 */
#include <gtest/gtest.h>

#include "net/connection_listener/networked.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::test {
namespace {

namespace cl = wire::connection_listener;

// Counts how it ended.
struct Probe final : cl::IncomingConnection {
    // Stores a reference, so the counter must outlive every Probe built from it.
    explicit Probe(int& destroyed) : destroyed_(destroyed) {}
    ~Probe() override { ++destroyed_; }
    // The overrides do nothing; the tests observe only destruction.
    wire::BoxedMessageStream accept(cl::BoxedIncoming) override { return nullptr; }
    void reject(cl::BoxedIncoming, std::string) override {}
    std::string source() const override { return "probe"; }
    int& destroyed_;
};

cl::Incoming incoming(int& destroyed, std::string game) {
    wire::PlayRequest r;
    r.game_id = std::move(game);
    return cl::Incoming{std::make_unique<Probe>(destroyed), std::move(r)};
}

TEST(ConnectionListener, NetworkedDeliversQueuedPairsThenEmptyThenClosed) {
    int destroyed = 0;
    auto [listener, tx] = skarvelons::net::connection_listener::NetworkedConnectionListener::create();
    // The copy is a second sender, so the channel closes only after both have been reset.
    auto tx2 = tx;
    EXPECT_TRUE(tx.try_send(incoming(destroyed, "a")).has_value());
    EXPECT_TRUE(tx2.try_send(incoming(destroyed, "b")).has_value());
    auto first = listener.get();
    ASSERT_TRUE(std::holds_alternative<cl::Incoming>(first));
    EXPECT_EQ(std::get<cl::Incoming>(first).request.game_id, "a");
    tx.reset();
    tx2.reset();
    // Every sender is gone, yet the queued pair still comes first.
    auto second = listener.get();
    ASSERT_TRUE(std::holds_alternative<cl::Incoming>(second));
    EXPECT_EQ(std::get<cl::Incoming>(second).request.game_id, "b");
    EXPECT_TRUE(std::holds_alternative<cl::Closed>(listener.get()));
}

TEST(ConnectionListener, NetworkedEmptyWhileASenderExistsAndHoldsTwoHundredFiftySix) {
    int destroyed = 0;
    auto [listener, tx] = skarvelons::net::connection_listener::NetworkedConnectionListener::create();
    EXPECT_TRUE(std::holds_alternative<cl::Empty>(listener.get()));
    // The queue holds 256 pairs. The 257th send fails and its pair is destroyed at once, which
    // leaves the count at 1.
    for (int i = 0; i < 256; ++i) EXPECT_TRUE(tx.try_send(incoming(destroyed, "g")).has_value());
    EXPECT_FALSE(tx.try_send(incoming(destroyed, "g")).has_value());
    EXPECT_EQ(destroyed, 1);
}

TEST(ConnectionListener, PairsLeftInADestroyedListenerAreDestroyed) {
    int destroyed = 0;
    // The listener is destroyed at the end of the lambda with one pair still queued, while the
    // returned sender outlives it and then reports the channel closed.
    auto tx = [&] {
        auto [listener, tx] = skarvelons::net::connection_listener::NetworkedConnectionListener::create();
        EXPECT_TRUE(tx.try_send(incoming(destroyed, "g")).has_value());
        return tx;
    }();
    EXPECT_EQ(destroyed, 1);
    EXPECT_TRUE(tx.is_closed());
}

TEST(ConnectionListener, SingleplayerOnceThenEmptyForever) {
    int destroyed = 0;
    auto in = incoming(destroyed, "sp");
    // Only the connection is moved out; the request is passed as an lvalue.
    cl::SingleplayerConnectionListener listener(std::move(in.connection), in.request);
    EXPECT_TRUE(std::holds_alternative<cl::Incoming>(listener.get()));
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(std::holds_alternative<cl::Empty>(listener.get()));
}

}  // namespace
}  // namespace skarvelons::test
