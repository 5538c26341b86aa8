/*
 * Pins saturating_cast from floating point to integers. The fraction is cut off toward zero,
 * values past either end of the target type clamp to its min or max, infinities clamp the same
 * way, and NaN gives 0.
 */
#include "utils/saturating.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace {
using skarvelons::utils::saturating_cast;

TEST(SaturatingCast, TruncatesClampsAndMapsNanToZero) {
    const float inf = std::numeric_limits<float>::infinity();
    const float nan = std::numeric_limits<float>::quiet_NaN();
    EXPECT_EQ(saturating_cast<std::int32_t>(1.9f), 1);
    EXPECT_EQ(saturating_cast<std::int32_t>(-1.9f), -1);
    EXPECT_EQ(saturating_cast<std::int32_t>(3e9f), std::numeric_limits<std::int32_t>::max());
    // 2147483648.0f is exactly 2^31, one past the int32 maximum, so it must clamp to the maximum
    // and not wrap around to the minimum.
    EXPECT_EQ(saturating_cast<std::int32_t>(2147483648.0f), std::numeric_limits<std::int32_t>::max());
    EXPECT_EQ(saturating_cast<std::int32_t>(-2147483648.0f), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int32_t>(-inf), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(saturating_cast<std::int32_t>(nan), 0);
    EXPECT_EQ(saturating_cast<std::uint32_t>(-5.0f), 0u);
    EXPECT_EQ(saturating_cast<std::uint32_t>(inf), std::numeric_limits<std::uint32_t>::max());
    // 4294967040.0f is below 2^32 and lies within uint32 range, so it must pass through unchanged
    // instead of being clamped.
    EXPECT_EQ(saturating_cast<std::uint32_t>(4294967040.0f), 4294967040u);
    EXPECT_EQ(saturating_cast<std::uint8_t>(255.9f), 255);
    EXPECT_EQ(saturating_cast<std::uint8_t>(256.0f), 255);
    EXPECT_EQ(saturating_cast<std::int64_t>(1e30), std::numeric_limits<std::int64_t>::max());
    // As a double, this literal is 2^64, one past the uint64 maximum, so it clamps to the maximum.
    EXPECT_EQ(saturating_cast<std::uint64_t>(1.8446744073709552e19), std::numeric_limits<std::uint64_t>::max());
}
}  // namespace
