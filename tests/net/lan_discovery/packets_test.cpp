/*
 * Checks the discovery packet helpers byte for byte: probe and answer are compared with fixed hex,
 * and check_probe runs over a table of datagrams, each paired with the ProbeCheck verdict it
 * should give. check_answer runs over truncated, padded and altered answers, each paired with its
 * exact error text, and magic_list's rendering of a prefix is checked too. bytes and hex build and
 * print the datagrams these tables use.
 */
#include "net/lan_discovery/lan_discovery.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace skarvelons::net::lan_discovery;

// Builds a datagram from text followed by raw tail bytes, e.g. bytes("ab", {1}) gives 97, 98, 1.
std::vector<std::uint8_t> bytes(std::string_view text, std::vector<std::uint8_t> tail = {}) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

// Writes each byte as two uppercase hex digits with no separator, so whole datagrams compare as
// one string and show up readably in traces.
std::string hex(std::span<const std::uint8_t> b) {
    std::string out;
    for (auto x : b) out += fmt::format("{:02X}", x);
    return out;
}

TEST(LanPackets, ProbeAndAnswerAreByteExact) {
    EXPECT_EQ(hex(probe()), "716F72762D646973636F76657201");
    EXPECT_EQ(hex(answer(0x0102030405060708ull, 4080)), "716F72762D726573706F6E736501" "0807060504030201" "F00F");
    // Round-trips an id and port through answer and check_answer, so the encoder and the parser
    // must agree.
    auto heard = check_answer(answer(0xfedcba9876543210ull, 50123));
    ASSERT_TRUE(heard.has_value()) << heard.error();
    EXPECT_EQ(heard->id, 0xfedcba9876543210ull);
    EXPECT_EQ(heard->game_port, 50123);
}

TEST(LanPackets, ProbeChecks) {
    struct Case {
        std::vector<std::uint8_t> datagram;
        ProbeCheck check;
    };
    // Version 1 followed by zeros must still count as trailing data, so zero padding up to the
    // read buffer is not ignored.
    std::vector<std::uint8_t> long_probe = bytes("qorv-discover", {1, 0, 0, 0, 0, 0, 0});
    long_probe.resize(PROBE_BUFFER_LEN);  // a 20-byte probe as the responder reads it
    const Case cases[] = {
        {bytes("qorv-discover", {1}), ProbeCheck::Accepted},
        {bytes("qorv-discover", {1, 0}), ProbeCheck::TrailingData},
        {long_probe, ProbeCheck::TrailingData},
        {bytes("qorv-discover", {2, 9, 9, 9}), ProbeCheck::Accepted},      // later versions may carry more
        {bytes("qorv-discover", {0x40, 0x00}), ProbeCheck::Accepted},      // version 64
        {bytes("qorv-discover"), ProbeCheck::NoVersion},
        {bytes("qorv-discover", {0x40}), ProbeCheck::NoVersion},           // incomplete two-byte vu30
        {bytes("qorv-discover", {0}), ProbeCheck::VersionZero},
        {bytes("qorv-discovex", {1}), ProbeCheck::BadMagic},
        {bytes("qorv-disc"), ProbeCheck::BadMagic},
        {{}, ProbeCheck::BadMagic},
        {bytes("qorv-response", {1}), ProbeCheck::BadMagic},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.datagram));
        // Only the verdict is compared here; the parsed version is checked once, below.
        EXPECT_EQ(check_probe(c.datagram).check, c.check);
    }
    EXPECT_EQ(check_probe(bytes("qorv-discover", {0x40, 0x00})).version, 64u);
}

TEST(LanPackets, AnswerChecks) {
    auto good = answer(7, 4080);
    // Truncates or zero-pads a valid answer to len bytes; the answer above is 24 bytes, so shorter
    // lengths must give "too few bytes" and longer ones "trailing data".
    auto with = [&](std::size_t len) {
        std::vector<std::uint8_t> v(good.begin(), good.end());
        v.resize(len, 0);
        return v;
    };
    std::vector<std::uint8_t> v2(good.begin(), good.end());
    // Changing byte 13 to 2 makes check_answer report version 2, as the expected error below
    // shows.
    v2[13] = 2;
    struct Case {
        std::vector<std::uint8_t> datagram;
        std::string error;
    };
    const Case cases[] = {
        {with(12), "too few bytes"},
        {with(13), "too few bytes"},
        {with(20), "too few bytes"},
        {with(23), "too few bytes"},
        {with(25), "trailing data found in datagram"},
        {with(28), "trailing data found in datagram"},
        {v2, "protocol version doesn't match, expected 1, got 2"},
        {bytes("qorv-discover", {1}), "magic number doesn't match, got [113, 111, 114, 118, 45, 100, 105, 115, 99, 111, 118, 101, 114]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(hex(c.datagram));
        auto r = check_answer(c.datagram);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
    // with(24) leaves the answer at its own length, so it must still parse.
    EXPECT_TRUE(check_answer(with(24)).has_value());
}

TEST(LanPackets, MagicListShowsAtMostThirteenBytes) {
    EXPECT_EQ(magic_list(bytes("ab")), "[97, 98]");
    // Bytes past the 13-byte magic do not lengthen the list.
    EXPECT_EQ(magic_list(bytes("qorv-discover", {1, 2})).size(), magic_list(bytes("qorv-discover")).size());
    EXPECT_EQ(magic_list({}), "[]");
}

}  // namespace
