/*
 * Tests for an in-process pair of message stream ends made by new_pair. Whatever one end sends is
 * queued for the other, in order, up to a bounded capacity. That capacity is
 * LOCAL_CHANNEL_CAPACITY unless new_pair is given a number. A receive gives a message, gives
 * nullopt when nothing is waiting, or gives a disconnected error once the peer end is destroyed
 * and its queued messages are drained. The last test hands one end to a singleplayer connection
 * listener, as the game server's side of an incoming connection that is then accepted or rejected.
 */
#include <gtest/gtest.h>

#include <thread>

#include "net/message_stream/local/local.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::test {
namespace {

namespace ms = wire::message_stream;
namespace nms = net::message_stream;
namespace msg = wire::message;
using nms::LocalMessageStream;

// Builds a world message carrying a game sound, so a second message family travels beside the
// input pairs.
msg::Message sound(msg::GameSoundKind k) { return msg::WorldMessage{msg::world_message::GameSound{k}}; }

// An input pair with a default update; the count makes each message distinct, so order and loss
// can be checked.
msg::Message pair(std::uint64_t count) { return msg::InputPair{{}, count}; }

TEST(LocalMessageStream, EndsCarryMessagesBothWaysInOrder) {
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair();
    ASSERT_TRUE(a.send(sound(msg::GameSoundKind::Win)).has_value());
    ASSERT_TRUE(a.send(pair(7)).has_value());
    ASSERT_TRUE(b.send(pair(9)).has_value());
    EXPECT_TRUE(a.flush().has_value());

    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(sound(msg::GameSoundKind::Win)));
    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(7)));
    // An empty queue with the peer still alive is a value holding nullopt, not an error.
    EXPECT_EQ(b.receive().value(), std::nullopt);
    EXPECT_EQ(a.receive().value(), std::optional<msg::Message>(pair(9)));
    EXPECT_EQ(a.receive().value(), std::nullopt);

    // A local end reports itself as not networked, with source "local", zero ping and Secure
    // security.
    EXPECT_FALSE(a.is_networked());
    EXPECT_EQ(a.source(), "local");
    EXPECT_EQ(a.ping(), std::chrono::nanoseconds{0});
    EXPECT_EQ(a.security(), wire::Security::Secure);
}

TEST(LocalMessageStream, FullChannelRefusesAndDropsTheMessage) {
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair();
    // Fills the channel to exactly its capacity; every one of these sends succeeds.
    for (std::uint64_t i = 0; i < nms::local::LOCAL_CHANNEL_CAPACITY; ++i) ASSERT_TRUE(a.send(pair(i)).has_value());
    // One past the capacity is refused with an "other" error, and that message is not queued.
    auto full = a.send(pair(99999));
    ASSERT_FALSE(full.has_value());
    EXPECT_EQ(full.error(), wire::MsError::other("sync sender is full"));
    // Room again after one is read; the refused one never arrives.
    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(0)));
    EXPECT_TRUE(a.send(pair(100000)).has_value());
    // Draining to the empty queue shows that the last arrival is the message sent after the
    // refusal, so 99999 was never queued.
    std::optional<msg::Message> last;
    while (auto m = b.receive().value()) last = std::move(m);
    EXPECT_EQ(last, std::optional<msg::Message>(pair(100000)));
}

TEST(LocalMessageStream, DestroyedEndIsReportedAfterWhatWasQueued) {
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair();
    ASSERT_TRUE(b.send(pair(1)).has_value());
    ASSERT_TRUE(b.send(pair(2)).has_value());
    { auto gone = std::move(b); }
    // Once the peer is destroyed, a send fails at once with disconnected, while the peer's earlier
    // messages stay readable.
    EXPECT_EQ(a.send(pair(3)).error(), wire::MsError::disconnected());
    EXPECT_EQ(a.receive().value(), std::optional<msg::Message>(pair(1)));
    EXPECT_EQ(a.receive().value(), std::optional<msg::Message>(pair(2)));
    // The end is reported on every later receive, not just once, and a plain disconnect carries no
    // text.
    for (int i = 0; i < 2; ++i) {
        auto r = a.receive();
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), wire::MsError::disconnected());
        EXPECT_FALSE(r.error().text().has_value());
    }
}

// Taking all arrivals at once gives what single reads would: the messages in
// order after what the caller holds, then the end once nothing is left.
TEST(LocalMessageStream, ReceiveAllGivesTheMessagesThenTheEnd) {
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair();
    // got starts non-empty to show that receive_all appends after what the caller holds.
    std::vector<msg::Message> got{pair(0)};
    // With nothing queued, receive_all succeeds and adds nothing.
    EXPECT_TRUE(a.receive_all(got).has_value());
    ASSERT_TRUE(b.send(pair(1)).has_value());
    ASSERT_TRUE(b.send(sound(msg::GameSoundKind::End)).has_value());
    ASSERT_TRUE(b.flush().has_value());
    EXPECT_TRUE(a.receive_all(got).has_value());
    ASSERT_TRUE(b.send(pair(2)).has_value());
    { auto gone = std::move(b); }
    // pair(2) was queued before the peer went, so this one call appends it and also returns the
    // disconnected end.
    auto end = a.receive_all(got);
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), wire::MsError::disconnected());
    EXPECT_EQ(got, (std::vector<msg::Message>{pair(0), pair(1), sound(msg::GameSoundKind::End), pair(2)}));
}

// The reader takes what is queued in batches: sends between reads, a small
// room counted over the batch being read, and an end that goes mid-batch.
TEST(LocalMessageStream, SendsBetweenReadsKeepOrderAndRoomCountsWhatIsUnread) {
    // A capacity of 4 makes the room easy to count.
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair(4);
    for (std::uint64_t i = 0; i < 4; ++i) ASSERT_TRUE(a.send(pair(i)).has_value());
    EXPECT_EQ(a.send(pair(99)).error(), wire::MsError::other("sync sender is full"));
    // Reading pair(0) frees one place; pairs 1 to 3 are still unread.
    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(0)));
    // One read made one place, whatever the reader holds.
    ASSERT_TRUE(a.send(pair(4)).has_value());
    // With pairs 1 to 4 unread the channel is full again, so the room counts unread messages only.
    EXPECT_EQ(a.send(pair(99)).error(), wire::MsError::other("sync sender is full"));
    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(1)));
    EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(2)));
    // Two reads freed two places, so pairs 5 and 6 both fit.
    ASSERT_TRUE(a.send(pair(5)).has_value());
    ASSERT_TRUE(a.send(pair(6)).has_value());
    { auto gone = std::move(a); }
    // After the writer is destroyed, the reader still gets 3 to 6 in order before the end.
    for (std::uint64_t i = 3; i <= 6; ++i) EXPECT_EQ(b.receive().value(), std::optional<msg::Message>(pair(i)));
    auto end = b.receive();
    ASSERT_FALSE(end.has_value());
    EXPECT_EQ(end.error(), wire::MsError::disconnected());
    // Sending towards a destroyed end fails with disconnected as well.
    EXPECT_EQ(b.send(pair(7)).error(), wire::MsError::disconnected());
}

// A game server on its own thread and a player on another: every message
// arrives once and in order while both ends work at the same time.
TEST(LocalMessageStream, EndsOnTwoThreadsLoseNothing) {
    // A capacity of 16 against 20000 messages makes the writer hit a full channel often.
    auto [a, b] = net::message_stream::LocalMessageStream::new_pair(16);
    constexpr std::uint64_t count = 20000;
    std::thread writer([&a] {
        for (std::uint64_t i = 0; i < count;) {
            auto r = a.send(pair(i));
            if (r) {
                ++i;
            } else if (r.error() == wire::MsError::other("sync sender is full")) {
                // On a full channel the writer yields and retries the same i, so no index is
                // skipped or sent twice.
                std::this_thread::yield();
            } else {
                ADD_FAILURE() << r.error().to_string();
                break;
            }
        }
        // Destroying the writer's end makes the reader's next receive on an empty queue an error,
        // which ends its loop.
        auto gone = std::move(a);  // the reader stops at the end
    });
    std::uint64_t next = 0;
    for (;;) {
        auto r = b.receive();
        if (!r) break;
        // nullopt means nothing has arrived yet, not the end.
        if (!*r) {
            std::this_thread::yield();
            continue;
        }
        // Each arrival must equal the next index, so any loss, duplicate or reordering fails here.
        ASSERT_EQ(**r, pair(next));
        ++next;
    }
    writer.join();
    EXPECT_EQ(next, count);
}

TEST(LocalMessageStream, AsAnIncomingConnectionAcceptOrReject) {
    namespace cl = wire::connection_listener;
    // Each branch gets a fresh pair and listener.
    for (bool accept : {true, false}) {
        SCOPED_TRACE(accept);
        auto [client, server_end] = net::message_stream::LocalMessageStream::new_pair();
        wire::PlayRequest request;
        request.style.name = decltype(request.style.name)::try_new(std::string_view("ada")).value();
        cl::SingleplayerConnectionListener listener(std::make_unique<net::message_stream::LocalMessageStream>(std::move(server_end)),
                                                    request);
        // The listener's first poll yields the wrapped end as an Incoming, together with the
        // request it was given.
        auto poll = listener.get();
        ASSERT_TRUE(std::holds_alternative<cl::Incoming>(poll));
        auto& in = std::get<cl::Incoming>(poll);
        EXPECT_EQ(in.connection->source(), "local");
        EXPECT_EQ(in.request, request);
        if (accept) {
            // Accepting turns the connection into a stream that carries messages both ways with
            // the client end.
            auto stream = cl::accept(std::move(in.connection));
            ASSERT_TRUE(stream);
            ASSERT_TRUE(stream->send(pair(5)).has_value());
            EXPECT_EQ(client.receive().value(), std::optional<msg::Message>(pair(5)));
            ASSERT_TRUE(client.send(pair(6)).has_value());
            EXPECT_EQ(stream->receive().value(), std::optional<msg::Message>(pair(6)));
        } else {
            // A rejected connection is seen by the client as a disconnected error.
            cl::reject(std::move(in.connection), "too many clients, limit is 0");
            auto r = client.receive();
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), wire::MsError::disconnected());
        }
        // The listener had one connection to hand out; after it, polls report Empty.
        EXPECT_TRUE(std::holds_alternative<cl::Empty>(listener.get()));
    }
}

}  // namespace
}  // namespace skarvelons::test
