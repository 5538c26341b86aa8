// Whether a player's client still reads its updates, as the game sees it:
// with its inputs a playing client sends the oldest input step whose
// acknowledgement it has not seen, which moves on only while it reads.
// Scripted clients over a "network" that read, lag, stall or stop, and
// what the game says of those it removes.

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <functional>
#include <optional>
#include <utility>

#include "tick_fixture.hpp"

// Named: the tests of this folder build as one unit.
namespace reading_test {

using namespace tick_test;
namespace msg = skarvelons::wire::message;
using skarvelons::world::player::id::PlayerId;
using skarvelons::wire::Removal;
using Cause = Removal::Cause;

constexpr float tick_length = 0.1f;  // 24 world steps a tick
constexpr double limit_seconds = static_cast<double>(READING_LIMIT_STEPS) / 240.0;

// The far end of a scripted client as a player's client behaves: each tick
// it takes what the game sent (when it reads), learns the acknowledgement
// of its inputs from the updates, and sends the tick's inputs with the
// oldest step it has not seen acknowledged (when it sends).
struct Peer {
    ScriptedClient client;
    // What the peer does at a time: whether it runs at all (a stopped
    // process neither reads nor sends), and how long ago an update must
    // have arrived before it is seen (a client that falls behind).
    std::function<bool(double)> runs = [](double) { return true; };
    std::function<double(double)> lag = [](double) { return 0.0; };
    bool sends_first_step = true;

    std::deque<std::pair<double, std::uint64_t>> arrived;  // (time, acknowledgement)
    std::uint64_t seen = 0;
    std::uint64_t sent_steps = 0;

    void take(double now) {
        for (const Message& m : client.stream->take_sent()) {
            const auto* world = std::get_if<msg::WorldMessage>(&m);
            const auto* update = world ? std::get_if<msg::world_message::Update>(world) : nullptr;
            if (update) arrived.emplace_back(now, update->acked_steps);
        }
    }

    void frame(double now) {
        if (!runs(now)) return;
        take(now);
        while (!arrived.empty() && arrived.front().first <= now - lag(now) + 1e-9) {
            seen = std::max(seen, arrived.front().second);
            arrived.pop_front();
        }
        const msg::PlayerUpdate neutral{skarvelons::world::player::Direction(0),
                                        skarvelons::world::player::InputState(4)};
        client.stream->inbox.push_back(msg::InputPair{neutral, 24});
        sent_steps += 24;
        if (sends_first_step) {
            client.stream->inbox.push_back(msg::BulkUpdate{seen + 1, {msg::InputRun{neutral, 1}}});
        }
    }
};

struct Outcome {
    std::optional<double> removed_at;  // seconds after joining
    std::optional<Removal> why;        // what the stream was told
    std::vector<bool> watched;
};

// Runs a game with one networked client for `seconds`, the peer acting
// before every tick; when the client is removed, and how.
Outcome play(Peer& peer, double seconds, bool spectate = false, bool networked = true) {
    Game game = Game::make();
    peer.client = game.connect("ada", spectate);
    peer.client.stream->networked = networked;
    Outcome out;
    const auto ticks = static_cast<int>(std::lround(seconds / tick_length));
    for (int i = 0; i <= ticks; ++i) {
        const double now = i * static_cast<double>(tick_length);
        peer.frame(now);
        game.tick(tick_length);
        if (game.server.clients.empty()) {
            out.removed_at = now;
            break;
        }
    }
    out.why = peer.client.stream->removed;
    out.watched = peer.client.stream->reading_watched;
    return out;
}

// A removal says what was measured: no input at all, or an
// acknowledgement left unseen (a lag), whether or not the client ever
// reported seeing one.
TEST(ReadingWatch, APlayerStaysWhileItReadsAndGoesOnceItFallsALimitBehind) {
    struct Case {
        const char* what;
        std::function<bool(double)> runs;
        std::function<double(double)> lag;
        bool sends_first_step;
        std::optional<double> removed_after;  // at most one tick after it, never before
        std::optional<Removal> why;
    };
    const auto always = [](double) { return true; };
    const auto none = [](double) { return 0.0; };
    const double limit = limit_seconds;
    const Removal no_input{Cause::NoInput, READING_LIMIT};
    const Removal fell_behind{Cause::FellBehind, READING_LIMIT};
    const Case cases[] = {
        {"reads everything", always, none, true, std::nullopt, std::nullopt},
        {"stopped for 20 s, then catches up", [](double t) { return t < 30.0 || t >= 50.0; }, none, true,
         std::nullopt, std::nullopt},
        {"stopped for 40 s, then catches up", [](double t) { return t < 30.0 || t >= 70.0; }, none, true,
         std::nullopt, std::nullopt},
        {"always 30 s behind", always, [](double) { return 30.0; }, true, std::nullopt, std::nullopt},
        {"never says what it has seen", always, none, false, limit, fell_behind},
        {"sends its inputs but never reads", always, [](double) { return 1e9; }, true, limit, fell_behind},
        {"reads at half the game's pace", always, [](double t) { return t / 2.0; }, true, 2.0 * limit, fell_behind},
        {"stops for good after 20 s", [](double t) { return t < 20.0; }, none, true, 20.0 + limit, no_input},
        {"stops for good after 20 s, half a second behind", [](double t) { return t < 20.0; },
         [](double) { return 0.5; }, true, 20.0 + limit, no_input},
        {"sends nothing at all", [](double) { return false; }, none, true, limit, no_input},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Peer peer;
        peer.runs = c.runs;
        peer.lag = c.lag;
        peer.sends_first_step = c.sends_first_step;
        LogLines logged;
        const Outcome out = play(peer, 100.0);
        EXPECT_EQ(out.watched, std::vector<bool>{true});
        EXPECT_EQ(out.why, c.why);
        if (!c.removed_after) {
            EXPECT_EQ(out.removed_at, std::nullopt);
            continue;
        }
        ASSERT_TRUE(out.removed_at.has_value());
        EXPECT_GE(*out.removed_at, *c.removed_after - 2.5 * tick_length);
        EXPECT_LE(*out.removed_at, *c.removed_after + 2.5 * tick_length);
        ASSERT_TRUE(c.why.has_value());
        EXPECT_EQ(logged.count_and_clear("player (id = 0) " + skarvelons::wire::message_stream::removal_reason(*c.why)),
                  1u);
    }
}

// Nothing shows whether a spectator or an in-process client reads: neither
// is watched, and neither is removed however long it says nothing.
TEST(ReadingWatch, SpectatorsAndInProcessClientsAreNotWatched) {
    for (const bool spectate : {true, false}) {
        SCOPED_TRACE(spectate ? "spectator" : "in-process player");
        Peer peer;
        peer.sends_first_step = false;
        const Outcome out = play(peer, 2 * limit_seconds, spectate, /*networked=*/spectate);
        EXPECT_EQ(out.removed_at, std::nullopt);
        EXPECT_TRUE(out.watched.empty());
    }
}

// A spectator that starts to play is watched from then on, and judged
// from then on only; back to spectating, it is not watched any more.
TEST(ReadingWatch, AClientIsWatchedWhileItPlays) {
    Game game = Game::make();
    Peer peer;
    peer.client = game.connect("ada", true);
    peer.client.stream->networked = true;
    peer.sends_first_step = false;  // a spectator's client never does
    auto run = [&](double from, double seconds) {
        for (double t = from; t < from + seconds; t += tick_length) {
            peer.frame(t);
            game.tick(tick_length);
            if (game.server.clients.empty()) return;
        }
    };
    run(0.0, limit_seconds + 5.0);
    ASSERT_EQ(game.server.clients.size(), 1u);
    EXPECT_TRUE(peer.client.stream->reading_watched.empty());

    peer.client.stream->inbox.push_back(
        msg::ClientTextInput{msg::text_input::Command{msg::Text::new_truncate("play")}});
    peer.sends_first_step = true;
    run(limit_seconds + 5.0, limit_seconds + 5.0);
    ASSERT_EQ(game.server.clients.size(), 1u);
    EXPECT_EQ(peer.client.stream->reading_watched, std::vector<bool>{true});

    peer.client.stream->inbox.push_back(
        msg::ClientTextInput{msg::text_input::Command{msg::Text::new_truncate("spectate")}});
    peer.sends_first_step = false;
    run(2 * limit_seconds + 10.0, limit_seconds + 5.0);
    ASSERT_EQ(game.server.clients.size(), 1u);
    EXPECT_EQ(peer.client.stream->reading_watched, (std::vector<bool>{true, false}));
}

}  // namespace reading_test
