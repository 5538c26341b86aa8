/*
 * Tests of MatchInput, each building its own instance and setting its public fields directly: held
 * keys folded into one input byte, a fixed step of 1/240 s counting due ticks from a carried
 * timer, frame time from the last frame stamp, and the reset done for a new match.
 */
#include <gtest/gtest.h>

#include <vector>

#include "client/match/input.hpp"

namespace {
using skarvelons::client::match::MatchInput;

TEST(MatchInputState, HeldKeysCombineIntoTheInputByte) {
    struct Case {
        bool left, right, down, up, shoot, drop;
        std::uint8_t bits;
    };
    // Left and right held together give 4, the same byte as no key held, as the first two rows
    // show.
    for (const Case& c : std::vector<Case>{{0, 0, 0, 0, 0, 0, 4},
                                           {1, 1, 0, 0, 0, 0, 4},
                                           {1, 0, 0, 1, 1, 0, 16},
                                           {0, 1, 1, 0, 0, 1, 8 | 32},
                                           {0, 0, 1, 1, 1, 1, 4 | 16 | 32},
                                           {0, 1, 0, 1, 0, 0, 2}}) {
        MatchInput in;
        in.left = c.left;
        in.right = c.right;
        in.down = c.down;
        in.up = c.up;
        in.shoot = c.shoot;
        in.drop_flag = c.drop;
        EXPECT_EQ(in.input_state().bits, c.bits);
    }
}

TEST(MatchInputTicks, DueTicksFollowTheTimer) {
    const float p = 1.0f / 240.0f;
    struct Case {
        float timer_before, dt;
        std::uint32_t steps;
        float timer_after;
    };
    // For example, a timer of p plus 2.5p gives two ticks and carries 0.5p; a timer of 0 with a
    // tiny dt still gives one tick.
    for (const Case& c : std::vector<Case>{{0, 0.0001f, 1, p - 0.0001f},
                                           {p, p, 1, p},
                                           {p, 2.5f * p, 2, 0.5f * p},
                                           {0.5f * p, 0.25f * p, 0, 0.25f * p},
                                           {p, 0, 0, p}}) {
        MatchInput in;
        in.tick_timer = c.timer_before;
        EXPECT_EQ(in.count_ticks(c.dt), c.steps);
        EXPECT_NEAR(in.tick_timer, c.timer_after, 1e-7);
        // The timer left over stays above 0 and at most p, with slack for float rounding.
        EXPECT_GT(in.tick_timer, 0.0f);
        EXPECT_LE(in.tick_timer, p * 1.0000001f);
    }
    // A clock going backwards gives no frame time.
    MatchInput in;
    const auto t0 = in.last_frame;
    EXPECT_EQ(in.frame_time(t0 - std::chrono::seconds(1)), 0.0f);
    // A long stall is not capped here.
    in.tick_timer = p;
    // 100 seconds at 240 ticks a second is 24000 ticks.
    EXPECT_NEAR(in.count_ticks(100.0f), 24000u, 1);
}

TEST(MatchInputReset, ANewMatchReleasesEverythingAndAnchorsTheDragAtTheCursor) {
    MatchInput in;
    in.left = in.shoot = in.dragging = true;
    in.cursor = {12, 34};
    in.tick_timer = 0.003f;
    in.reset_for_match();
    EXPECT_FALSE(in.left || in.shoot || in.dragging);
    EXPECT_EQ(in.drag_anchor, in.cursor);
    EXPECT_EQ(in.tick_timer, 0.0f);
}

}  // namespace
