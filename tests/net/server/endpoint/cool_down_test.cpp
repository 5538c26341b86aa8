// The cool-downs of address blocks whose clients were removed, on a clock
// the test sets.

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
using cool_down::Removal;
using Cause = Removal::Cause;
using namespace std::chrono_literals;

skarvelons::net::address::Block block(const char* ip) {
    return skarvelons::net::address::Block::of(asio::ip::make_address(ip));
}

skarvelons::net::address::Block nth_block(std::size_t i) {
    return skarvelons::net::address::Block::of(asio::ip::address_v4(static_cast<std::uint32_t>(0x0a000000u + i)));
}

struct Clocked {
    CoolDowns::TimePoint now{};
    CoolDowns cool{[this] { return now; }};
};

const Removal no_input{Cause::NoInput, 45s};
const Removal fell_behind{Cause::FellBehind, 45s};
const Removal held_back{Cause::FellBehind, 30s};
const Removal broke_limit{Cause::BrokeLimit};

TEST(CoolDown, WaitsAreRoundedUpToWholeSecondsOrMinutes) {
    const std::vector<std::pair<std::chrono::nanoseconds, std::string>> cases = {
        {1ns, "1 second"}, {59s, "59 seconds"}, {59s + 1ms, "1 minute"}, {60s, "1 minute"},
        {61s, "2 minutes"}, {300s, "5 minutes"}, {299s + 500ms, "5 minutes"},
    };
    for (const auto& [wait, text] : cases) EXPECT_EQ(cool_down::wait_text(wait), text) << wait.count();
}

// The refusal says what was measured of the removed client, with the limit
// in force.
TEST(CoolDown, TheRefusalSaysWhatWasSeen) {
    const std::vector<std::pair<Removal, std::string>> cases = {
        {no_input, "sent no input for 45 s"},
        {held_back, "fell 30 s behind the game"},
        {Removal{Cause::FellBehind, 0s}, "fell behind the game"},
        {broke_limit, "sent more than a client may"},
    };
    for (const auto& [why, deed] : cases) {
        EXPECT_EQ(cool_down::refusal_text(why, 90s),
                  "a client from your address " + deed + " and was removed; your address may join again in 2 minutes");
    }
}

// Two removals 4 minutes apart refuse a block for 5 minutes, then 10, 20, 40
// and at most 60 for each further pair; removals while it cools down change
// nothing; other blocks (an IPv6 /48 counts as one) are never touched; a
// block that stays clean for an hour after its cool-down starts again from
// 5 minutes.
TEST(CoolDown, RemovalsRefuseTheirBlockForGrowingBoundedTimes) {
    Clocked c;
    const auto a = block("192.0.2.7");
    const std::string refused =
        "a client from your address fell 30 s behind the game and was removed; your address may join again in ";
    EXPECT_EQ(c.cool.refusal(a), std::nullopt);

    c.cool.removed(a, no_input);
    EXPECT_EQ(c.cool.refusal(a), std::nullopt);
    c.now += 4min;
    c.cool.removed(a, held_back);
    auto cooled_at = c.now;
    EXPECT_EQ(c.cool.refusal(a), refused + "5 minutes");
    EXPECT_EQ(c.cool.refusal(block("192.0.2.8")), std::nullopt);
    c.now += 4min;
    c.cool.removed(a, no_input);  // another of its clients, admitted before
    EXPECT_EQ(c.cool.refusal(a), refused + "1 minute");
    c.now += 1min;
    EXPECT_EQ(c.cool.refusal(a), std::nullopt);

    std::vector<std::string> waits;
    for (int i = 0; i < 6; ++i) {
        c.now = cooled_at + 61min;  // past any cool-down and the repeat window, well within the memory
        c.cool.removed(a, held_back);
        ASSERT_EQ(c.cool.refusal(a), std::nullopt) << i;
        c.now += 4min;
        c.cool.removed(a, held_back);
        cooled_at = c.now;
        waits.push_back(c.cool.refusal(a).value_or("none").substr(refused.size()));
    }
    EXPECT_EQ(waits, (std::vector<std::string>{"10 minutes", "20 minutes", "40 minutes", "60 minutes",
                                               "60 minutes", "60 minutes"}));

    c.now += 2h;  // an hour clean after the last cool-down
    c.cool.removed(a, broke_limit);
    EXPECT_EQ(c.cool.refusal(a), cool_down::refusal_text(broke_limit, 5min));

    const auto net = block("2001:db8:1::1");
    c.cool.removed(net, broke_limit);
    EXPECT_TRUE(c.cool.refusal(block("2001:db8:1:ffff::2")).has_value());
    EXPECT_EQ(c.cool.refusal(block("2001:db8:2::1")), std::nullopt);
}

// A first removal costs its block nothing, whatever it was for, unless the
// client sent more than a client may; a second removal from the block
// within 10 minutes of the last cools it down, counted as the cool-downs
// before it were. The refusal names the removal that cooled the block.
TEST(CoolDown, ABlockIsRefusedOnASecondRemovalWithinTenMinutesOrABrokenLimit) {
    struct Step {
        std::chrono::seconds after;  // since the previous removal
        Removal why;
    };
    struct Case {
        const char* what;
        std::vector<Step> removals;
        std::optional<std::string> refused;  // right after the last
    };
    const auto refused = [](const Removal& why, std::chrono::seconds wait) {
        return std::optional(cool_down::refusal_text(why, wait));
    };
    const Case cases[] = {
        {"no input, once", {{0s, no_input}}, std::nullopt},
        {"fell behind, once", {{0s, fell_behind}}, std::nullopt},
        {"held back, once", {{0s, held_back}}, std::nullopt},
        {"more than a client may, once", {{0s, broke_limit}}, refused(broke_limit, 5min)},
        {"again at once", {{0s, held_back}, {0s, held_back}}, refused(held_back, 5min)},
        {"again within 10 minutes", {{0s, no_input}, {9min + 59s, fell_behind}}, refused(fell_behind, 5min)},
        {"again after 10 minutes", {{0s, no_input}, {10min, fell_behind}}, std::nullopt},
        {"more than a client may after a first removal", {{0s, no_input}, {1min, broke_limit}},
         refused(broke_limit, 5min)},
        {"again each 9 minutes: the window runs from the last removal",
         {{0s, no_input}, {9min, no_input}, {6min, fell_behind}}, refused(fell_behind, 10min)},
        {"again right after a cool-down", {{0s, broke_limit}, {5min, fell_behind}}, refused(fell_behind, 10min)},
        {"again long after a cool-down", {{0s, broke_limit}, {11min, fell_behind}}, std::nullopt},
        {"again while the block cools down", {{0s, broke_limit}, {4min, fell_behind}}, refused(broke_limit, 1min)},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        Clocked c;
        const auto a = block("192.0.2.7");
        for (const Step& s : k.removals) {
            c.now += s.after;
            c.cool.removed(a, s.why);
        }
        EXPECT_EQ(c.cool.refusal(a), k.refused);
        EXPECT_EQ(c.cool.refusal(block("192.0.2.8")), std::nullopt);
    }
}

// However many blocks are removed from, the memory of them stays bounded:
// the block forgotten soonest makes room, and one remembered only for the
// repeat window is forgotten once it has passed.
TEST(CoolDown, TheBlocksRememberedAreBounded) {
    {
        Clocked c;
        for (std::size_t i = 0; i < cool_down::MAX_BLOCKS + 10; ++i) {
            c.cool.removed(nth_block(i), broke_limit);
            c.now += 1ms;
        }
        EXPECT_EQ(c.cool.size(), cool_down::MAX_BLOCKS);
        // The first ten went first; the latest is still refused.
        EXPECT_EQ(c.cool.refusal(nth_block(0)), std::nullopt);
        EXPECT_TRUE(c.cool.refusal(nth_block(cool_down::MAX_BLOCKS + 9)).has_value());
    }
    {
        // Blocks removed from once fill the table, all but one that cools down.
        Clocked c;
        c.cool.removed(nth_block(0), broke_limit);
        for (std::size_t i = 1; i < cool_down::MAX_BLOCKS; ++i) c.cool.removed(nth_block(i), held_back);
        c.now += 1min;
        // A newcomer takes the place of one removed from once, never the
        // cooling block's.
        c.cool.removed(nth_block(cool_down::MAX_BLOCKS), broke_limit);
        EXPECT_EQ(c.cool.size(), cool_down::MAX_BLOCKS);
        EXPECT_TRUE(c.cool.refusal(nth_block(0)).has_value());
        EXPECT_TRUE(c.cool.refusal(nth_block(cool_down::MAX_BLOCKS)).has_value());
        // Past the window, the blocks removed from once are forgotten at the
        // next block that needs room; a removal from one is no repeat.
        c.now += cool_down::REPEAT_WINDOW;
        c.cool.removed(nth_block(cool_down::MAX_BLOCKS + 1), broke_limit);
        EXPECT_EQ(c.cool.size(), 3u);
        c.cool.removed(nth_block(5), held_back);
        EXPECT_EQ(c.cool.refusal(nth_block(5)), std::nullopt);
    }
}

}  // namespace cool_down_test
