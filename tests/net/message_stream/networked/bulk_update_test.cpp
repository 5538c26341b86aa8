// The bulk-update datagram: what a server accepts and what a client builds.
#include <gtest/gtest.h>

#include "net/message_stream/networked/bulk_update.hpp"
#include "support/hex.hpp"

namespace skarvelons::test {
namespace {

using wire::message::BulkUpdate;
using wire::message::InputRun;
namespace networked = net::message_stream::networked;

// Builds an input run from a raw direction value, input-state bits and a count; the fields are set
// directly.
InputRun run(std::uint16_t dir, std::uint8_t bits, std::uint8_t count) {
    InputRun r;
    r.update.dir = world::player::direction::Direction(dir);
    r.update.input_state = world::player::input_state::InputState(bits);
    r.count = count;
    return r;
}

TEST(BulkUpdateDatagram, FaultsInOrder) {
    struct Case {
        std::string hex;
        std::string fault;
    };
    // Every string must fail with exactly the given fault, so the cases also fix the order of the
    // checks. Per the layout shown in the tests below, a datagram is an 8-byte first step followed
    // by 4-byte runs.
    const Case cases[] = {
        {"", "too little data"},
        {"01 02 03 04 05 06 07", "too little data"},
        {"01 00 00 00 00 00 00 00 01 00", "incomplete update received"},
        {"01 00 00 00 00 00 00 00 01 00 00 00 02 00", "incomplete update received"},
        {"01 00 00 00 00 00 00 00", "no updates provided"},
        // The first run is valid, the second has count 0: nothing is delivered.
        {"01 00 00 00 00 00 00 00 01 00 00 00 00 00 00 00", "update count of zero"},
        {"01 00 00 00 00 00 00 00 01 00 10 00", "invalid direction"},
        // The count is checked before the direction.
        {"01 00 00 00 00 00 00 00 00 00 10 00", "update count of zero"},
    };
    for (const auto& c : cases) {
        auto r = networked::parse_bulk_update(from_hex(c.hex));
        ASSERT_FALSE(r.has_value()) << c.hex;
        EXPECT_EQ(r.error(), c.fault) << c.hex;
    }
}

TEST(BulkUpdateDatagram, ReadsRunsLittleEndian) {
    // The first eight bytes, 09 to 02, read little-endian as 0x0203040506070809. The run "03 ff 0f
    // 05" is count 3, direction 0x0fff = 4095, bits 0x05.
    auto r = networked::parse_bulk_update(from_hex("09 08 07 06 05 04 03 02 03 ff 0f 05"));
    ASSERT_TRUE(r.has_value()) << r.error();
    EXPECT_EQ(r->first_step, 0x0203040506070809u);
    ASSERT_EQ(r->runs.size(), 1u);
    EXPECT_EQ(r->runs[0], run(4095, 0x05, 3));
}

TEST(BulkUpdateDatagram, ClientKeepsTheNewestRunsThatFit) {
    BulkUpdate u;
    u.first_step = 100;
    for (int i = 0; i < 300; ++i) u.runs.push_back(run(static_cast<std::uint16_t>(i), 0, static_cast<std::uint8_t>(i % 7 + 1)));
    // With a 1200-byte limit, (1200 − 8) / 4 = 298 runs fit out of 300.
    auto d = networked::build_bulk_datagram(u, 1200);
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->size(), 8u + 4u * 298u);
    // Dropping the two oldest runs moves first_step past their counts: 100 + 1 + 2 = 103.
    auto back = networked::parse_bulk_update(*d);
    ASSERT_TRUE(back.has_value());
    // The two oldest runs (counts 1 and 2) are left out.
    EXPECT_EQ(back->first_step, 103u);
    EXPECT_EQ(back->runs.front(), u.runs[2]);
    EXPECT_EQ(back->runs.back(), u.runs.back());
}

TEST(BulkUpdateDatagram, NothingToSend) {
    BulkUpdate empty;
    // A datagram with no runs is not built.
    EXPECT_FALSE(networked::build_bulk_datagram(empty, 1200).has_value());
    BulkUpdate one;
    one.runs.push_back(run(1, 2, 3));
    // Limits under 12 bytes (8 + 4) cannot hold even one run.
    EXPECT_FALSE(networked::build_bulk_datagram(one, 0).has_value());
    EXPECT_FALSE(networked::build_bulk_datagram(one, 11).has_value());
    auto d = networked::build_bulk_datagram(one, 12);
    ASSERT_TRUE(d.has_value());
    // run(1, 2, 3) becomes count 03, direction 01 00 little-endian, bits 02, after a first step of
    // 0.
    EXPECT_EQ(to_hex(*d), "00 00 00 00 00 00 00 00 03 01 00 02");
}

}  // namespace
}  // namespace skarvelons::test
