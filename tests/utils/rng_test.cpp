/*
 * Checks the generators against fixed output sequences and pins how seeding and word splitting are
 * wired. A 64-bit seed feeds SplitMix64, whose outputs fill the four 32-bit state words of
 * Xoshiro128StarStar. next_u64 is built from two next_u32 calls.
 */
#include "utils/rng.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::utils::rng;

TEST(SplitMix64, KnownOutputs) {
    SplitMix64 sm{0};
    EXPECT_EQ(sm.next_u64(), 0xe220a8397b1dcdafull);
    EXPECT_EQ(sm.next_u64(), 0x6e789e6aa1b965f4ull);
    EXPECT_EQ(sm.next_u64(), 0x06c45d188009454full);
}

TEST(Xoshiro128StarStar, KnownOutputsFromState) {
    auto x = Xoshiro128StarStar::from_state({1, 2, 3, 4});
    EXPECT_EQ(x.next_u32(), 11520u);
    EXPECT_EQ(x.next_u32(), 0u);
    EXPECT_EQ(x.next_u32(), 5927040u);
    EXPECT_EQ(x.next_u32(), 70819200u);
}

// Seeding takes the first two SplitMix64 outputs for the same seed, and splits each into its low
// half and then its high half, giving s[0] to s[3] in that order.
TEST(Xoshiro128StarStar, SeedingSplitsSplitMixOutputs) {
    SplitMix64 sm{12345};
    const std::uint64_t a = sm.next_u64(), b = sm.next_u64();
    auto x = Xoshiro128StarStar::seed_from_u64(12345);
    EXPECT_EQ(x.s[0], static_cast<std::uint32_t>(a));
    EXPECT_EQ(x.s[1], static_cast<std::uint32_t>(a >> 32));
    EXPECT_EQ(x.s[2], static_cast<std::uint32_t>(b));
    EXPECT_EQ(x.s[3], static_cast<std::uint32_t>(b >> 32));
}

// An all-zero state passed to from_state does not stay as given; it ends up equal to the state
// that seed_from_u64(0) builds.
TEST(Xoshiro128StarStar, ZeroStateIsReplacedBySeedZero) {
    EXPECT_EQ(Xoshiro128StarStar::from_state({0, 0, 0, 0}), Xoshiro128StarStar::seed_from_u64(0));
}

// The copy b runs the same two steps that a.next_u64 takes, so the first u32 must land in bits
// 0–31 and the second in bits 32–63.
TEST(Xoshiro128StarStar, NextU64TakesLowHalfFirst) {
    auto a = Xoshiro128StarStar::from_state({1, 2, 3, 4});
    auto b = a;
    const std::uint64_t lo = b.next_u32(), hi = b.next_u32();
    EXPECT_EQ(a.next_u64(), (hi << 32) | lo);
}
}  // namespace
