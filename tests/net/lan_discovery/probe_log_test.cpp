#include "net/lan_discovery/probe_log.hpp"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace {
using skarvelons::net::lan_discovery::server::ProbeLog;
using skarvelons::net::lan_discovery::server::ProbeLogLimits;
using Event = ProbeLog::Event;
using namespace std::chrono_literals;

// Runs probes through the log the way the responder does (a summary that is
// due first, then the probe) and keeps the info lines by the second they
// came out in.
struct InfoLines {
    ProbeLog log;
    std::map<long, int> per_second;  // seconds since t0 → info lines
    std::vector<std::string> summaries;
    ProbeLog::Clock::time_point t0 = ProbeLog::Clock::time_point{} + 1000s;

    explicit InfoLines(ProbeLogLimits limits = {}) : log(limits) {}
    long second(ProbeLog::Clock::duration at) const { return std::chrono::duration_cast<std::chrono::seconds>(at).count(); }
    void summary_at(ProbeLog::Clock::duration at, bool end = false) {
        if (auto s = log.take_summary(t0 + at, end)) {
            ++per_second[second(at)];
            summaries.push_back(*s);
        }
    }
    void probe(ProbeLog::Clock::duration at, Event event) {
        summary_at(at);
        if (log.note(event, t0 + at)) ++per_second[second(at)];
    }
};

// A flood from new sources, each answered once, with as many probes
// dropped: 2,000 probes a second for 10 s give at most 4 info lines in any
// second, and the summaries account for every probe.
TEST(LanProbeLog, AFloodOfNewSourcesWritesAFewInfoLinesASecond) {
    InfoLines lines;
    for (auto at = 0us; at < 10s; at += 500us) lines.probe(at, (at / 500us) % 2 == 0 ? Event::AnsweredFirst : Event::Dropped);
    // A summary that is due goes out even when no probe follows.
    EXPECT_EQ(lines.log.summary_due(), lines.t0 + 10s);
    lines.summary_at(10s);
    for (const auto& [second, n] : lines.per_second) EXPECT_LE(n, 4) << "second " << second;
    ASSERT_EQ(lines.summaries.size(), 10u);
    for (const auto& s : lines.summaries) {
        EXPECT_EQ(s, "answered 1000 LAN discovery messages and rate limited 1000 in the last 1.0 s; 1000 new sources, "
                     "997 of them logged at debug level only");
    }
    EXPECT_FALSE(lines.log.summary_due());

    // Once it is over, a new source is an info line again.
    EXPECT_TRUE(lines.log.note(Event::AnsweredFirst, lines.t0 + 15s));
}

// Searches on a quiet LAN: every new source is an info line, the probes it
// repeats are not, and nothing needs summing up.
TEST(LanProbeLog, AQuietLanLogsEachSourceAndNoSummary) {
    InfoLines lines;
    for (int client = 0; client < 3; ++client) {
        lines.probe(client * 100ms, Event::AnsweredFirst);
        for (int repeat = 1; repeat < 8; ++repeat) lines.probe(client * 100ms + repeat * 10ms, Event::Answered);
        lines.probe(client * 100ms + 90ms, Event::Dropped);
    }
    EXPECT_EQ(lines.per_second, (std::map<long, int>{{0, 3}}));
    EXPECT_FALSE(lines.log.summary_due());
    lines.summary_at(5s, true);
    EXPECT_TRUE(lines.summaries.empty());
}

// Answers that cannot be sent (a full neighbour table fails every send):
// the first few warnings of an interval go out, apart from the info lines'
// allowance, and the summary says how many were kept back. A few failures on
// a quiet LAN are each warned about and owe no summary.
TEST(LanProbeLog, FailedSendsPastTheFirstFewAreSummedUp) {
    struct Case {
        const char* name;
        int probes;                     // from new sources, 1 ms apart, each send failing
        int failing_every;              // one send in this many fails
        std::size_t out;                // lines that went out in the first second
        std::vector<std::string> summaries;
    };
    const Case cases[] = {
        {"every send fails", 1000, 1, 3 + 3,
         {"answered 1000 LAN discovery messages and rate limited 0 in the last 1.0 s; 1000 new sources, 997 of them "
          "logged at debug level only; failed sending 1000 answers, 997 of those warnings logged at debug level only"}},
        {"a few fail on a quiet LAN", 3, 1, 3 + 3, {}},
        {"some fail in a flood", 1000, 100, 3 + 3,
         {"answered 1000 LAN discovery messages and rate limited 0 in the last 1.0 s; 1000 new sources, 997 of them "
          "logged at debug level only; failed sending 10 answers, 7 of those warnings logged at debug level only"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InfoLines lines;
        for (int i = 0; i < c.probes; ++i) {
            lines.probe(i * 1ms, Event::AnsweredFirst);
            if (i % c.failing_every == 0) lines.probe(i * 1ms, Event::SendFailed);
        }
        lines.summary_at(5s, true);
        EXPECT_EQ(lines.per_second[0], static_cast<int>(c.out));
        EXPECT_EQ(lines.summaries, c.summaries);
    }
}

// A responder that stops in the middle of an interval sums up what it kept
// from info level so far.
TEST(LanProbeLog, StoppingSumsUpTheIntervalSoFar) {
    InfoLines lines(ProbeLogLimits{.interval = 10s, .info_lines = 1});
    for (int i = 0; i < 4; ++i) lines.probe(i * 100ms, Event::AnsweredFirst);
    lines.probe(300ms, Event::Dropped);
    EXPECT_EQ(lines.log.summary_due(), lines.t0 + 10s);
    lines.summary_at(2s);
    EXPECT_TRUE(lines.summaries.empty());
    lines.summary_at(2s, true);
    EXPECT_EQ(lines.summaries, (std::vector<std::string>{
                                   "answered 4 LAN discovery messages and rate limited 1 in the last 2.0 s; 4 new "
                                   "sources, 3 of them logged at debug level only"}));
    EXPECT_FALSE(lines.log.summary_due());
}

}  // namespace
