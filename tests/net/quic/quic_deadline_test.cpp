// A deadline that tolerates lateness is rounded up to the grain: never
// earlier than asked (the timer would fire before its time and find nothing
// due), later by less than the grain, shared by every deadline of the same
// grain, and "never" stays never.
#include "net/quic/detail/deadline.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace skarvelons::test {
namespace {

using net::quic::detail::soft_deadline;
using net::quic::detail::soft_grain_ns;

TEST(QuicSoftDeadline, RoundsUpWithinOneGrainAndSharesTheGrain) {
    const std::uint64_t g = soft_grain_ns;
    struct Case {
        std::uint64_t at;
        std::uint64_t want;
    };
    const std::vector<Case> cases = {
        {0, 0},
        {1, g},
        {g - 1, g},
        {g, g},
        {g + 1, 2 * g},
        {1'000'000'000'000 + 1, 1'000'000'000'000 + g},  // ns since boot, about 17 min
        {UINT64_MAX, UINT64_MAX},
        {UINT64_MAX - 1, UINT64_MAX - 1},  // no wrap to the past
    };
    for (const auto& c : cases) EXPECT_EQ(soft_deadline(c.at), c.want) << "at " << c.at;
    // Deadlines in one grain fall together; none moves earlier or a grain late.
    const std::uint64_t base = 987'654'321'000;
    for (std::uint64_t at = base; at < base + 3 * g; at += 99'991) {
        const std::uint64_t d = soft_deadline(at);
        EXPECT_GE(d, at);
        EXPECT_LT(d - at, g);
        EXPECT_EQ(d % g, 0u);
        EXPECT_EQ(soft_deadline(d), d);
    }
    // Held acknowledgements are advertised as late by 2 ms beyond the hold.
    EXPECT_LE(g, 2'000'000u);
}

}  // namespace
}  // namespace skarvelons::test
