#include "net/server/game_loop.hpp"

#include "net/runtime/clock.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {
using namespace skarvelons::net::server;
using namespace std::chrono_literals;
using skarvelons::net::runtime::notify::Notify;

skarvelons::net::server::ClientCountNotify fresh_counts(std::shared_ptr<Notify> notify) {
    return ClientCountNotify{.counts = std::make_shared<ClientCounts>(), .notify = std::move(notify)};
}

TEST(ClientCountNotify, PublishesAtOnceButWakesNobodyForUnchangedCounts) {
    auto notify = std::make_shared<Notify>();
    auto counts = fresh_counts(notify);
    const auto ticket = notify->ticket();
    EXPECT_FALSE(counts.publish(0, 0, 0.0f));
    EXPECT_EQ(notify->ticket(), ticket);
    EXPECT_EQ(counts.allowance, 8.0f);

    EXPECT_TRUE(counts.publish(3, 1, 0.0f));
    EXPECT_NE(notify->ticket(), ticket);
    EXPECT_EQ(counts.counts->players.load(), 3u);
    EXPECT_EQ(counts.counts->spectators.load(), 1u);
    EXPECT_EQ(counts.allowance, 7.0f);
}

TEST(ClientCountNotify, ABurstPublishesEightChangesThenWaitsForTheRefill) {
    auto notify = std::make_shared<Notify>();
    auto counts = fresh_counts(notify);
    for (std::size_t n = 1; n <= 8; ++n) EXPECT_TRUE(counts.publish(n, 0, 0.0f)) << n;
    // Out of tokens: the counters keep the last published value.
    EXPECT_FALSE(counts.publish(9, 0, 1.0f));  // half a token back
    EXPECT_EQ(counts.counts->players.load(), 8u);
    EXPECT_TRUE(counts.publish(9, 0, 1.0f));  // a whole token after 2 s
    EXPECT_EQ(counts.counts->players.load(), 9u);
    // The allowance never grows past 8.
    EXPECT_FALSE(counts.publish(9, 0, 1000.0f));
    EXPECT_EQ(counts.allowance, 8.0f);
}

TEST(GameLoop, TickLengthAndSleep) {
    EXPECT_EQ(skarvelons::net::server::tick_length(-5ns), 0.0f);
    EXPECT_FLOAT_EQ(skarvelons::net::server::tick_length(1500ms), 1.5f);
    EXPECT_FLOAT_EQ(skarvelons::net::server::tick_length(skarvelons::net::server::TICK_PERIOD), 10'416'667e-9f);

    struct Case {
        std::chrono::nanoseconds elapsed;
        std::chrono::nanoseconds sleep;
    };
    const Case cases[] = {
        {-1ns, skarvelons::net::server::TICK_PERIOD},                // clock went backwards: a whole period
        {0ns, skarvelons::net::server::TICK_PERIOD},
        {416'667ns, 10ms},                  // the rest of the period
        {skarvelons::net::server::TICK_PERIOD - 1ns, 1ns},
        {skarvelons::net::server::TICK_PERIOD, 0ns},                 // period used up: no sleep, no catching up
        {2s, 0ns},
    };
    for (const Case& c : cases) EXPECT_EQ(skarvelons::net::server::sleep_after(c.elapsed), c.sleep) << c.elapsed.count();
}

// A game that records what the loop hands it and ends after a number of ticks.
struct Record {
    std::vector<std::vector<std::string>> admin;  // per tick
    std::vector<float> dts;
    int closes = 0;
    int end_after = 3;
    std::size_t clients = 0;
    std::size_t players = 0;
    // Sends "third" during the second tick, then drops this last sender.
    skarvelons::net::server::AdminSender late;
    // Moved on by a whole period during each tick: the loop then never waits.
    skarvelons::net::runtime::clock::Clock* clock = nullptr;
};
struct FakeGame {
    std::shared_ptr<Record> record;
    std::size_t player_count() const { return record->players; }
    std::size_t client_count() const { return record->clients; }
    bool update(float dt, std::vector<skarvelons::net::server::ServerMessage> admin) {
        record->dts.push_back(dt);
        if (record->clock) record->clock->advance(skarvelons::net::server::TICK_PERIOD);
        auto& texts = record->admin.emplace_back();
        for (auto& m : admin) texts.push_back(m.as_str());
        if (record->dts.size() == 2 && record->late) {
            EXPECT_TRUE(record->late.try_send(*skarvelons::net::server::ServerMessage::try_new("third")));
            record->late = skarvelons::net::server::AdminSender();
        }
        return static_cast<int>(record->dts.size()) >= record->end_after;
    }
    void close_clients() { ++record->closes; }
};
static_assert(skarvelons::net::server::TickedGame<FakeGame>);

skarvelons::net::server::ServerMessage text(const char* s) { return *skarvelons::net::server::ServerMessage::try_new(s); }

TEST(GameLoop, HandsAdminTextsInOrderPublishesCountsAndClosesClientsOnce) {
    asio::io_context io;
    auto notify = std::make_shared<Notify>();
    auto counts = fresh_counts(notify);
    auto shared_counts = counts.counts;
    auto [admin, admin_rx] = skarvelons::net::runtime::channel::bounded<skarvelons::net::server::ServerMessage>(skarvelons::net::server::ADMIN_CHANNEL_CAPACITY);
    auto record = std::make_shared<Record>();
    record->clients = 3;
    record->players = 5;  // more players than clients: no spectators, never negative
    record->end_after = 4;
    ASSERT_TRUE(admin.try_send(text("first")));
    ASSERT_TRUE(admin.try_send(text("second")));
    record->late = std::move(admin);  // once it is gone the channel is closed: the game goes on
    record->clock = skarvelons::net::runtime::clock::Clock::of(io).get();

    bool done = false;
    asio::co_spawn(io, skarvelons::net::server::run_game(FakeGame{record}, std::move(admin_rx), std::move(counts)),
                   [&](std::exception_ptr e) {
                       EXPECT_FALSE(e);
                       done = true;
                   });
    io.run();
    ASSERT_TRUE(done);
    using Texts = std::vector<std::string>;
    EXPECT_EQ(record->admin, (std::vector<Texts>{{"first", "second"}, {}, {"third"}, {}}));
    EXPECT_EQ(record->closes, 1);
    EXPECT_EQ(shared_counts->players.load(), 5u);
    EXPECT_EQ(shared_counts->spectators.load(), 0u);
    EXPECT_EQ(record->dts.size(), 4u);
    for (std::size_t i = 1; i < record->dts.size(); ++i) {
        EXPECT_GT(record->dts[i], 0.0f);  // each later tick measures the time since the one before
        EXPECT_GE(record->dts[i], skarvelons::net::server::tick_length(skarvelons::net::server::TICK_PERIOD));
    }
}

}  // namespace
