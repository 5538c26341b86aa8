// The cool-downs of address blocks whose clients were removed for
// misconduct, on a clock the test sets.

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "net/server/endpoint/cool_down.hpp"

// Named: the tests of this folder build as one unit.
namespace cool_down_test {

namespace cool_down = skarvelons::net::server::endpoint::cool_down;
using cool_down::CoolDowns;
using cool_down::Misconduct;
using namespace std::chrono_literals;

skarvelons::net::address::Block block(const char* ip) {
    return skarvelons::net::address::Block::of(asio::ip::make_address(ip));
}

struct Clocked {
    CoolDowns::TimePoint now{};
    CoolDowns cool{[this] { return now; }};
};

TEST(CoolDown, WaitsAreRoundedUpToWholeSecondsOrMinutes) {
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {1ns, "1 second"}, {59s, "59 seconds"}, {59s + 1ms, "1 minute"}, {60s, "1 minute"},
        {61s, "2 minutes"}, {300s, "5 minutes"}, {299s + 500ms, "5 minutes"},
    };
    for (const auto& [wait, text] : cases) EXPECT_EQ(cool_down::wait_text(wait), text) << wait.count();
    EXPECT_EQ(cool_down::refusal_text(Misconduct::BrokeLimit, 90s),
              "a client from your address sent more than a client may and was removed; your address may join "
              "again in 2 minutes");
}

// A block is refused for 5 minutes after its first removal, then 10, 20,
// 40 and at most 60; removals while it cools down change nothing; other
// blocks (an IPv6 /48 counts as one) are never touched; a block that stays
// clean for an hour after its cool-down starts again from 5 minutes.
TEST(CoolDown, RemovalsRefuseTheirBlockForGrowingBoundedTimes) {
    Clocked c;
    const auto a = block("192.0.2.7");
    const std::string not_reading =
        "a client from your address stopped reading the game and was removed; your address may join again in ";
    EXPECT_EQ(c.cool.refusal(a), std::nullopt);

    c.cool.removed(a, Misconduct::NotReading);
    EXPECT_EQ(c.cool.refusal(a), not_reading + "5 minutes");
    EXPECT_EQ(c.cool.refusal(block("192.0.2.8")), std::nullopt);
    c.now += 4min;
    c.cool.removed(a, Misconduct::NotReading);  // another of its clients, admitted before
    EXPECT_EQ(c.cool.refusal(a), not_reading + "1 minute");
    c.now += 1min;
    EXPECT_EQ(c.cool.refusal(a), std::nullopt);

    std::vector<std::string> waits;
    for (int i = 0; i < 6; ++i) {
        c.cool.removed(a, Misconduct::NotReading);
        waits.push_back(c.cool.refusal(a).value_or("none").substr(not_reading.size()));
        c.now += 61min;  // past any cool-down, well within the memory
        ASSERT_EQ(c.cool.refusal(a), std::nullopt) << i;
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"10 minutes", "20 minutes", "40 minutes", "60 minutes",
                                               "60 minutes", "60 minutes"}));

    c.now += 60min;  // an hour clean after the last cool-down
    c.cool.removed(a, Misconduct::BrokeLimit);
    EXPECT_EQ(c.cool.refusal(a), cool_down::refusal_text(Misconduct::BrokeLimit, 5min));

    const auto net = block("2001:db8:1::1");
    c.cool.removed(net, Misconduct::NotReading);
    EXPECT_TRUE(c.cool.refusal(block("2001:db8:1:ffff::2")).has_value());
    EXPECT_EQ(c.cool.refusal(block("2001:db8:2::1")), std::nullopt);
}

// However many blocks misbehave, the memory of them stays bounded: the
// block forgotten soonest makes room.
TEST(CoolDown, TheBlocksRememberedAreBounded) {
    Clocked c;
    for (std::size_t i = 0; i < cool_down::MAX_BLOCKS + 10; ++i) {
        const auto b = skarvelons::net::address::Block::of(asio::ip::address_v4(static_cast<std::uint32_t>(0x0a000000u + i)));
        c.cool.removed(b, Misconduct::NotReading);
        c.now += 1ms;
    }
    EXPECT_EQ(c.cool.size(), cool_down::MAX_BLOCKS);
    // The first ten went first; the latest is still refused.
    EXPECT_EQ(c.cool.refusal(block("10.0.0.0")), std::nullopt);
    EXPECT_TRUE(c.cool.refusal(skarvelons::net::address::Block::of(
                    asio::ip::address_v4(static_cast<std::uint32_t>(0x0a000000u + cool_down::MAX_BLOCKS + 9))))
                    .has_value());
}

}  // namespace cool_down_test
