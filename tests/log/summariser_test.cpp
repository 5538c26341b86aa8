#include "log/summariser.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {

using skarvelons::log::Summariser;
using skarvelons::log::SummaryLimits;
using Summary = Summariser::Summary;
using namespace std::chrono_literals;

// Events through a summariser the way its users drive it (a summary that is
// due is taken first, then the event), keeping what reached the log at its
// own level by the second it came out in.
struct Stream {
    Summariser summariser;
    Summariser::Clock::time_point t0 = Summariser::Clock::time_point{} + 1000s;
    std::map<long, int> loud_per_second;
    std::vector<Summary> summaries;

    explicit Stream(std::size_t kinds, SummaryLimits limits = {}) : summariser(kinds, limits) {}

    static long second(Summariser::Clock::duration at) {
        return std::chrono::duration_cast<std::chrono::seconds>(at).count();
    }
    void summary_at(Summariser::Clock::duration at, bool end = false) {
        if (auto s = summariser.take_summary(t0 + at, end)) {
            ++loud_per_second[second(at)];
            summaries.push_back(*s);
        }
    }
    bool event(Summariser::Clock::duration at, std::size_t kind, bool loud = true) {
        summary_at(at);
        const bool out = summariser.note(kind, t0 + at, loud);
        if (out) ++loud_per_second[second(at)];
        return out;
    }
};

// Each kind has its own few lines an interval: a flood of one kind neither
// silences the first events of another nor lets more of its own out; events
// that are not loud are counted and never take a place.
TEST(Summariser, TheFirstFewOfEachKindGoOutAsTheyAre) {
    struct Case {
        const char* name;
        std::vector<std::size_t> kinds;  // in arrival order, all within 200 ms
        std::vector<bool> expected;      // loud and let out
    };
    const Case cases[] = {
        {"one kind", {0, 0, 0, 0, 0}, {true, true, true, false, false}},
        {"two kinds interleaved", {0, 1, 0, 1, 0, 1, 0, 1}, {true, true, true, true, true, true, false, false}},
        {"the other kind after a flood", {0, 0, 0, 0, 0, 0, 1}, {true, true, true, false, false, false, true}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream(2);
        std::vector<bool> got;
        for (std::size_t i = 0; i < c.kinds.size(); ++i) {
            got.push_back(stream.event(std::chrono::milliseconds(20 * i), c.kinds[i]));
        }
        EXPECT_EQ(got, c.expected);
    }

    // Quiet events: counted, never out, never kept back, so owed nothing.
    Stream quiet(1, SummaryLimits{.interval = 1s, .info_lines = 1});
    for (int i = 0; i < 10; ++i) EXPECT_FALSE(quiet.event(i * 10ms, 0, false));
    EXPECT_FALSE(quiet.summariser.summary_due());
    quiet.summary_at(500ms, true);
    EXPECT_TRUE(quiet.summaries.empty());
}

// A steady flood of 2,000 events a second of two kinds for 10 s: no second
// has more than the few of each kind and one summary, every interval is
// summed up once, and the summaries account for every event.
TEST(Summariser, AFloodIsSummedUpOnceAnIntervalWithRightCounts) {
    Stream stream(3);
    for (auto at = 0us; at < 10s; at += 500us) {
        stream.event(at, (at / 500us) % 2);
        // Quiet events of a third kind, counted in the summaries.
        if (at % 100ms == 0us) stream.event(at, 2, false);
    }
    // Due at the end of the last interval though nothing more arrives.
    ASSERT_EQ(stream.summariser.summary_due(), stream.t0 + 10s);
    stream.summary_at(10s);

    for (const auto& [second, n] : stream.loud_per_second) EXPECT_LE(n, 3 + 3 + 1) << "second " << second;
    ASSERT_EQ(stream.summaries.size(), 10u);
    for (const Summary& s : stream.summaries) {
        EXPECT_EQ(s.events, (std::vector<std::size_t>{1000, 1000, 10}));
        EXPECT_EQ(s.demoted, (std::vector<std::size_t>{997, 997, 0}));
        EXPECT_EQ(s.all_demoted(), 1994u);
        EXPECT_DOUBLE_EQ(s.seconds(), 1.0);
    }
    EXPECT_FALSE(stream.summariser.summary_due());
    // Once it is over, the first event is out again.
    EXPECT_TRUE(stream.event(15s, 0));
}

// When the events stop, what the last interval kept back is still due at its
// end; a stream that ends early sums up the part it ran; and an interval
// that kept nothing back owes nothing, even when it ends.
TEST(Summariser, TheLastIntervalIsSummedUpWhenTheEventsStop) {
    struct Case {
        const char* name;
        int events;                        // 100 ms apart from 0
        Summariser::Clock::duration take;  // when the summary is asked for
        bool end;
        std::optional<double> seconds;  // the summary's length, if any
    };
    const Case cases[] = {
        {"due at the interval's end", 5, 10s, false, 10.0},
        {"not before", 5, 9900ms, false, std::nullopt},
        {"ended early", 5, 2500ms, true, 2.5},
        {"nothing kept back", 2, 10s, false, std::nullopt},
        {"nothing kept back, ended early", 2, 2500ms, true, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Stream stream(1, SummaryLimits{.interval = 10s, .info_lines = 2});
        for (int i = 0; i < c.events; ++i) stream.event(i * 100ms, 0);
        if (c.events > 2) {
            EXPECT_EQ(stream.summariser.summary_due(), stream.t0 + 10s);
        } else {
            EXPECT_FALSE(stream.summariser.summary_due());
        }
        stream.summary_at(c.take, c.end);
        if (!c.seconds) {
            EXPECT_TRUE(stream.summaries.empty());
            continue;
        }
        ASSERT_EQ(stream.summaries.size(), 1u);
        EXPECT_DOUBLE_EQ(stream.summaries[0].seconds(), *c.seconds);
        EXPECT_EQ(stream.summaries[0].events, std::vector<std::size_t>{5});
        EXPECT_EQ(stream.summaries[0].demoted, std::vector<std::size_t>{3});
        EXPECT_FALSE(stream.summariser.summary_due());
        // Taken once only.
        stream.summary_at(c.take + 20s, true);
        EXPECT_EQ(stream.summaries.size(), 1u);
    }
}

// A summary not taken in time (its user was busy) is not lost or doubled:
// the next interval's is added to it and the length spans both.
TEST(Summariser, ASummaryTakenLateCoversTheIntervalsSinceTheLastOne) {
    Summariser s(1, SummaryLimits{.interval = 1s, .info_lines = 1});
    const auto t0 = Summariser::Clock::time_point{} + 1000s;
    for (int i = 0; i < 3; ++i) s.note(0, t0 + i * 100ms);
    // The second interval starts at the first event after the first one.
    for (int i = 0; i < 4; ++i) s.note(0, t0 + 1500ms + i * 100ms);
    EXPECT_EQ(s.summary_due(), t0 + 1s);
    auto summary = s.take_summary(t0 + 3s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->events, std::vector<std::size_t>{7});
    EXPECT_EQ(summary->demoted, std::vector<std::size_t>{5});
    EXPECT_DOUBLE_EQ(summary->seconds(), 2.5);
    EXPECT_FALSE(s.take_summary(t0 + 10s, true));
}

// A kind the summariser was not made for is ignored, never counted.
TEST(Summariser, AnUnknownKindIsIgnored) {
    Summariser s(2, SummaryLimits{.interval = 1s, .info_lines = 0});
    const auto t0 = Summariser::Clock::time_point{} + 1000s;
    EXPECT_FALSE(s.note(2, t0));
    EXPECT_FALSE(s.summary_due());
    EXPECT_FALSE(s.note(0, t0));
    auto summary = s.take_summary(t0 + 1s);
    ASSERT_TRUE(summary);
    EXPECT_EQ(summary->events, (std::vector<std::size_t>{1, 0}));
}

}  // namespace
