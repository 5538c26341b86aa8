/*
 * Tests the singleplayer message stream, which owns an in-process server and the client end of a
 * local stream pair. The FakeServer gets the other end and is moved into the stream, and each
 * flush is expected to drive exactly one `update` with the seconds elapsed on an injected clock.
 * The Game fixture's clock lambda reads its own `now`, so advancing `g.now` between flushes sets
 * each tick's dt. The server's tick log is shared by pointer so the test can still read it after
 * the server has been moved away.
 */
#include <gtest/gtest.h>

#include <memory>

#include "net/message_stream/singleplayer/singleplayer.hpp"

namespace skarvelons::test {
namespace {

namespace ms = wire::message_stream;
namespace nms = net::message_stream;
namespace msg = wire::message;
using nms::LocalMessageStream;
using nms::singleplayer::Clock;

// Stands in for the game server: records each tick's time and echoes every
// message it reads back as a spectator count of the tick number.
struct FakeServer {
    std::unique_ptr<net::message_stream::LocalMessageStream> end;
    // Shared rather than owned so Game can keep a handle after the FakeServer is moved into the
    // stream.
    std::shared_ptr<std::vector<float>> ticks = std::make_shared<std::vector<float>>();

    bool update(float dt, std::vector<msg::Message> broadcast) {
        EXPECT_TRUE(broadcast.empty());
        ticks->push_back(dt);
        // Drains every message queued before this tick and answers each with the tick count so
        // far, so a message read on the first tick is answered with 1.
        while (auto m = end->receive().value()) {
            (void)m;
            EXPECT_TRUE(end->send(msg::MiscMessage{msg::misc_message::SpectatorCount{ticks->size()}}).has_value());
        }
        return false;
    }
};

struct Game {
    net::message_stream::singleplayer::Clock::time_point now{std::chrono::seconds{100}};
    std::shared_ptr<std::vector<float>> ticks;
    std::unique_ptr<nms::singleplayer::BasicSingleplayerMessageStream<FakeServer>> stream;

    Game() {
        auto [client, server_end] = net::message_stream::LocalMessageStream::new_pair();
        FakeServer server{std::make_unique<net::message_stream::LocalMessageStream>(std::move(server_end))};
        ticks = server.ticks;
        // The clock captures `this`, so `g.now += ...` is seen by the stream; `now` is also passed
        // as the starting reading.
        stream = std::make_unique<nms::singleplayer::BasicSingleplayerMessageStream<FakeServer>>(
            std::move(server), std::move(client), now, [this] { return now; });
    }
};

TEST(SingleplayerMessageStream, EachFlushRunsOneTickWithTheTimeSinceTheLast) {
    Game g;
    struct Step {
        net::message_stream::singleplayer::Clock::duration advance;
        float dt;
    };
    // Readings go 100 s → 100.5 → 100.5 → 101.500000001 → 98.500000001 → 100.500000001; the
    // backward step is expected to give 0 rather than −3, and the next dt of 2.0 shows it is
    // measured from the backward reading.
    const Step steps[] = {
        {std::chrono::milliseconds{500}, 0.5f},
        {std::chrono::seconds{0}, 0.0f},
        {std::chrono::nanoseconds{1'000'000'001}, 1.0f + 1.0f / 1000000000.0f},
        {std::chrono::seconds{-3}, 0.0f},  // a clock that went back
        {std::chrono::seconds{2}, 2.0f},
    };
    std::vector<float> want;
    for (const auto& s : steps) {
        g.now += s.advance;
        ASSERT_TRUE(g.stream->flush().has_value());
        want.push_back(s.dt);
    }
    EXPECT_EQ(*g.ticks, want);
}

TEST(SingleplayerMessageStream, MessagesReachTheServerAndItsRepliesComeBackAfterTheFlush) {
    Game g;
    ASSERT_TRUE(g.stream->send(msg::InputPair{{}, 1}).has_value());
    // Nothing comes back before the flush, because the fake server only reads its end inside
    // `update`.
    EXPECT_EQ(g.stream->receive().value(), std::nullopt);
    ASSERT_TRUE(g.stream->flush().has_value());
    EXPECT_EQ(g.stream->receive().value(),
              std::optional<msg::Message>(msg::MiscMessage{msg::misc_message::SpectatorCount{1}}));
    EXPECT_EQ(g.stream->receive().value(), std::nullopt);

    // A local stream is expected to report no source, no network, zero ping and Secure.
    EXPECT_EQ(g.stream->source(), "");
    EXPECT_FALSE(g.stream->is_networked());
    EXPECT_EQ(g.stream->ping(), std::chrono::nanoseconds{0});
    EXPECT_EQ(g.stream->security(), wire::Security::Secure);
}

}  // namespace
}  // namespace skarvelons::test
