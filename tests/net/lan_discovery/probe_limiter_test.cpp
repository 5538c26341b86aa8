#include "net/lan_discovery/probe_limiter.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using skarvelons::net::lan_discovery::server::ProbeLimiter;
using skarvelons::net::lan_discovery::server::ProbeLimits;
using Verdict = ProbeLimiter::Verdict;
using namespace std::chrono_literals;

const char* verdict_name(Verdict v) {
    switch (v) {
        case Verdict::AnswerFirst: return "answer first";
        case Verdict::Answer: return "answer";
        case Verdict::DropFirst: return "drop first";
        case Verdict::Drop: return "drop";
    }
    return "?";
}

struct LimiterStep {
    std::chrono::milliseconds at;
    const char* source;
    Verdict expected;
};

// Bursts of 3, refilled at 2 a second, 2 sources at most: what one source
// does leaves the others alone, a source that keeps probing while limited is
// dropped quietly, and one that has refilled is new again.
TEST(LanProbeLimiter, AnswersBurstsPerSourceAndForgetsRefilledSources) {
    ProbeLimiter limiter(ProbeLimits{.burst = 3.0, .per_second = 2.0, .max_sources = 2});
    const LimiterStep steps[] = {
        {0ms, "192.0.2.1", Verdict::AnswerFirst},
        {0ms, "192.0.2.1", Verdict::Answer},
        {0ms, "::ffff:192.0.2.1", Verdict::Answer},  // the same source through a dual-stack socket
        {0ms, "192.0.2.1", Verdict::DropFirst},
        {100ms, "192.0.2.1", Verdict::Drop},
        {0ms, "fe80::1", Verdict::AnswerFirst},
        // The table is full: a third source waits until one is forgotten.
        {0ms, "192.0.2.3", Verdict::DropFirst},
        {0ms, "192.0.2.4", Verdict::Drop},
        // Half a second refills one answer; the drops took none.
        {500ms, "192.0.2.1", Verdict::Answer},
        {500ms, "192.0.2.1", Verdict::DropFirst},
        // fe80::1 has refilled its one answer and is forgotten, which makes
        // room for 192.0.2.3; back again, it finds the table full.
        {1000ms, "192.0.2.3", Verdict::AnswerFirst},
        {1000ms, "fe80::1", Verdict::DropFirst},
        // 192.0.2.1 has refilled completely 1.5 s after its last answer.
        {2000ms, "192.0.2.1", Verdict::AnswerFirst},
    };
    const auto start = ProbeLimiter::Clock::now();
    for (const LimiterStep& s : steps) {
        SCOPED_TRACE(std::string(s.source) + " at " + std::to_string(s.at.count()) + " ms");
        const Verdict got = limiter.check(asio::ip::make_address(s.source), start + s.at);
        EXPECT_EQ(got, s.expected) << verdict_name(got) << " instead of " << verdict_name(s.expected);
    }
    EXPECT_LE(limiter.sources(), 2u);
}

// Many sources, each probing once: the table never holds more than its cap,
// and sources that have refilled make room for new ones.
TEST(LanProbeLimiter, ForgedSourcesCostABoundedTable) {
    ProbeLimiter limiter(ProbeLimits{.burst = 2.0, .per_second = 1.0, .max_sources = 100});
    const auto start = ProbeLimiter::Clock::now();
    std::size_t answered = 0;
    for (std::uint32_t i = 0; i < 1000; ++i) {
        const asio::ip::address_v4 source(0x0a000000u + i);
        if (limiter.check(source, start) == Verdict::AnswerFirst) ++answered;
        EXPECT_LE(limiter.sources(), 100u);
    }
    EXPECT_EQ(answered, 100u);
    // A second later every bucket has refilled: new sources are answered.
    EXPECT_EQ(limiter.check(asio::ip::address_v4(0x0b000001u), start + 1s), Verdict::AnswerFirst);
    EXPECT_EQ(limiter.sources(), 1u);
}

}  // namespace
