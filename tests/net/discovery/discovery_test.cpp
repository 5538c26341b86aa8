/*
 * Tests the records and the message used for discovery. records makes n servers with ascending
 * player counts, and addr and host wrap text as unofficial sources. The tests cover the
 * player-count text, the cap of 1000 game servers applied by DiscoveryMessage::build and
 * add_source, and the order of sources: official first, then addresses, then hostnames.
 */
#include "net/discovery/discovery.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "support/log_capture.hpp"

namespace {
using namespace skarvelons::net::discovery;
using skarvelons::wire::hostname::Hostname;
using skarvelons::utils::NonZeroU64;

// Player counts run from 0 to n-1 so the records differ; the port defaults to 4080.
std::vector<DiscoveryServer> records(std::size_t n, std::uint16_t port = 4080) {
    std::vector<DiscoveryServer> out(n);
    for (std::size_t i = 0; i < n; ++i) {
        out[i].port = port;
        out[i].player_count = i;
    }
    return out;
}

UnofficialSource addr(const char* text) { return UnofficialSource::address(asio::ip::make_address(text)); }
// Dereferences try_new's result, so every name passed here must be accepted.
UnofficialSource host(const char* text) { return UnofficialSource::host(*Hostname::try_new(text)); }

TEST(DiscoveryServer, FormatsPlayerCounts) {
    constexpr auto max = std::numeric_limits<std::uint64_t>::max();
    struct Case {
        std::uint64_t players, spectators;
        std::optional<NonZeroU64> limit;
        std::string text;
    };
    // A limit gives the a/b form. Spectators add into the total and appear in parentheses, or as
    // all spectating when nobody plays. With both counts at the 64-bit maximum, the total prints
    // as that maximum rather than as a wrapped sum.
    for (const Case& c : {
             Case{3, 0, NonZeroU64::try_from(8), "3/8 players"},
             Case{1, 0, NonZeroU64::try_from(8), "1/8 players"},
             Case{1, 0, std::nullopt, "1 player"},
             Case{0, 0, std::nullopt, "0 players"},
             Case{2, 1, std::nullopt, "3 players (2 playing, 1 spectating)"},
             Case{0, 2, NonZeroU64::try_from(4), "2/4 players (all spectating)"},
             Case{0, 1, std::nullopt, "1 player (all spectating)"},
             Case{max, max, std::nullopt, "18446744073709551615 players (18446744073709551615 playing, 18446744073709551615 spectating)"},
         }) {
        EXPECT_EQ(DiscoveryServer::format_players_with(c.players, c.spectators, c.limit), c.text);
    }
}

TEST(DiscoveryMessage, CapsTheWholeMessageAtOneThousand) {
    skarvelons::test::LogCapture logged;
    // 1200 official records exceed the cap on their own, so 1000 are kept, the unofficial list is
    // dropped, and a truncation line is logged.
    auto alone = DiscoveryMessage::build(records(1200), {{addr("192.0.2.1"), records(3)}});
    std::string log = logged.take();
    ASSERT_EQ(alone.servers.size(), 1u);  // the lists after the cut are left out
    EXPECT_EQ(alone.servers.at(Source::official()).size(), 1000u);
    EXPECT_NE(log.find("discovery message truncated to 1000 game servers"), std::string::npos) << log;

    // Kept: 400 official, all 500 under the address and 100 of a.example's 300, which makes 1000.
    // b.example sorts after a.example and gets no entry.
    auto mixed = DiscoveryMessage::build(records(400), {{host("b.example"), records(7)},
                                                        {host("a.example"), records(300)},
                                                        {addr("2001:db8::1"), records(500)}});
    log = logged.take();
    ASSERT_EQ(mixed.servers.size(), 3u);  // b.example came after the cut
    auto it = mixed.servers.begin();
    EXPECT_TRUE(it->first.is_official());
    EXPECT_EQ((it++)->second.size(), 400u);
    EXPECT_EQ(it->first, Source::unofficial(addr("2001:db8::1")));
    EXPECT_EQ((it++)->second.size(), 500u);
    EXPECT_EQ(it->first, Source::unofficial(host("a.example")));
    EXPECT_EQ(it->second.size(), 100u);
    EXPECT_NE(log.find("discovery message truncated to 1000 game servers"), std::string::npos) << log;

    // 600 plus 400 reaches the cap exactly, so both lists stay and nothing is logged.
    auto exact = DiscoveryMessage::build(records(600), {{addr("192.0.2.1"), records(400)}});
    log = logged.take();
    EXPECT_EQ(exact.servers.size(), 2u);
    EXPECT_EQ(log, "");  // exactly 1000 is no cut
}

TEST(DiscoveryMessage, AddSourceKeepsTheRunningCount) {
    DiscoveryMessage m;
    // Starting at 999 only one of the five records fits, which brings the count to 1000 while
    // add_source still returns true.
    std::size_t count = 999;
    EXPECT_TRUE(m.add_source(count, Source::unofficial(addr("192.0.2.1")), records(5)));
    EXPECT_EQ(count, 1000u);
    EXPECT_EQ(m.servers.at(Source::unofficial(addr("192.0.2.1"))).size(), 1u);
    // A second call for the same source leaves its list empty and also returns true.
    EXPECT_TRUE(m.add_source(count, Source::unofficial(addr("192.0.2.1")), records(2)));
    EXPECT_TRUE(m.servers.at(Source::unofficial(addr("192.0.2.1"))).empty());
    // The new source, with an empty list, still gets an entry, as the map size of 2 shows, while
    // the call returns false.
    EXPECT_FALSE(m.add_source(count, Source::unofficial(host("x")), {}));
    EXPECT_EQ(m.servers.size(), 2u);
}

TEST(Source, OrdersOfficialThenAddressesThenHosts) {
    // Addresses sort IPv4 before IPv6 and numerically within a family; hostnames sort by text, so
    // "a" comes before "ab" and "ab" before "b".
    std::vector<Source> ordered = {
        Source::official(),
        Source::unofficial(addr("10.0.0.1")),
        Source::unofficial(addr("192.0.2.1")),
        Source::unofficial(addr("::1")),
        Source::unofficial(addr("2001:db8::1")),
        Source::unofficial(host("")),
        Source::unofficial(host("a")),
        Source::unofficial(host("ab")),
        Source::unofficial(host("b")),
    };
    for (std::size_t i = 0; i + 1 < ordered.size(); ++i) {
        EXPECT_LT(ordered[i], ordered[i + 1]) << i;
        // Checking the reverse direction too fails a comparator that calls each of two sources
        // less than the other.
        EXPECT_FALSE(ordered[i + 1] < ordered[i]) << i;
    }
}

}  // namespace
