/*
 * Checks that Direction maps its 4096 steps per turn onto a quarter-sine TABLE. The table must
 * match float sine bit for bit, quarter turns must keep their zero signs, and every step must stay
 * within 1e-6 of double cos and sin.
 */
#include "world/player/direction.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {
using skarvelons::world::Vec2;
using skarvelons::world::player::direction::Direction;
using skarvelons::world::player::direction::table::TABLE;

// The comparison is made on raw bits so that -0.0 and 0.0 count as different, which plain float
// equality would hide.
std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

void expect_same_bits(Vec2 got, Vec2 want, int d) {
    EXPECT_EQ(bits(got.x), bits(want.x)) << "dir " << d << " x " << got.x;
    EXPECT_EQ(bits(got.y), bits(want.y)) << "dir " << d << " y " << got.y;
}

// The angle is first formed in float (step times i) and only then widened to double for sin, with
// the result rounded back to float. Entries 0 to 1024 cover one quarter turn, so entry 1024 is 1.
TEST(DirectionTable, IsTheRoundedSineOfTheFloatAngle) {
    EXPECT_EQ(TABLE[0], 0.0f);
    EXPECT_EQ(TABLE[512], 0.70710677f);
    EXPECT_EQ(TABLE[1024], 1.0f);
    const float step = std::numbers::pi_v<float> / 2048.0f;
    for (int i = 0; i <= 1024; ++i) {
        const float a = static_cast<float>(i) * step;
        EXPECT_EQ(TABLE[i], static_cast<float>(std::sin(static_cast<double>(a)))) << i;
    }
}

TEST(Direction, QuarterTurnsKeepTheirSignedZeros) {
    expect_same_bits(Direction(0).to_vec2(), {1.0f, 0.0f}, 0);
    expect_same_bits(Direction(1024).to_vec2(), {-0.0f, 1.0f}, 1024);
    expect_same_bits(Direction(2048).to_vec2(), {-1.0f, -0.0f}, 2048);
    expect_same_bits(Direction(3072).to_vec2(), {0.0f, -1.0f}, 3072);
    // 4095 is one step short of a full turn, so x is the sine of 1023 steps (the cosine of one
    // step) and y is minus the sine of one step.
    expect_same_bits(Direction(4095).to_vec2(), {TABLE[1023], -TABLE[1]}, 4095);
    expect_same_bits(Direction(512).to_vec2(), {TABLE[512], TABLE[512]}, 512);
}

TEST(Direction, IsCloseToCosSinEverywhere) {
    for (int d = 0; d < 4096; ++d) {
        const double a = d * 2.0 * std::numbers::pi / 4096.0;
        const Vec2 v = Direction(static_cast<std::uint16_t>(d)).to_vec2();
        EXPECT_NEAR(v.x, std::cos(a), 1e-6) << d;
        EXPECT_NEAR(v.y, std::sin(a), 1e-6) << d;
    }
}
}  // namespace
