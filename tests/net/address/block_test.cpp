/*
 * Checks how an address maps to a Block: an IPv4 address, including one mapped into IPv6, stands
 * as its own block, while an IPv6 address is cut to its /48 prefix. The helper parses text and
 * wraps it with Block::of. The tests then compare printed forms, check that equality matches key
 * equality, and check ordering across and within families.
 */
#include "net/address/block.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace skarvelons::net::address {
namespace {

// make_address throws on text it cannot parse, so every case string here must be a valid address.
Block block_of(const char* text) { return Block::of(asio::ip::make_address(text)); }

TEST(AddressBlock, AnIpv4AddressOrAnIpv6Slash48) {
    struct Case {
        const char* ip;
        const char* text;
    };
    const Case cases[] = {
        {"192.0.2.1", "192.0.2.1"},
        {"::ffff:192.0.2.1", "192.0.2.1"},
        {"2001:db8:1:aaaa::1", "2001:db8:1::/48"},
        {"2001:db8:1:bbbb::2", "2001:db8:1::/48"},
        {"2001:db8:2::1", "2001:db8:2::/48"},
        {"fe80::1%3", "fe80:0:0::/48"},
        {"::", "0:0:0::/48"},
        {"0.0.0.0", "0.0.0.0"},
    };
    // Each failure prints the input address, so this one loop still shows which case broke.
    for (const auto& c : cases) EXPECT_EQ(block_of(c.ip).to_string(), c.text) << c.ip;
}

// Blocks compare equal exactly when their keys do; IPv4 before IPv6.
TEST(AddressBlock, KeysAndOrderAgreeWithTheBlocks) {
    const std::vector<const char*> ips = {
        "192.0.2.1",    "192.0.2.2",     "::ffff:192.0.2.1", "1.2.3.4", "102:304::", "2001:db8:1:aaaa::1",
        "2001:db8:1::", "2001:db8:2::1", "fe80::1%3",        "fe80::1", "0.0.0.0",   "::"};
    for (const char* a : ips) {
        for (const char* b : ips) {
            // Covers all 144 ordered pairs of the 12 addresses, each address with itself included,
            // so block equality and key equality must agree in both directions.
            EXPECT_EQ(block_of(a) == block_of(b), block_of(a).key() == block_of(b).key()) << a << " " << b;
        }
    }
    EXPECT_EQ(block_of("::ffff:192.0.2.1"), block_of("192.0.2.1"));
    EXPECT_NE(block_of("192.0.2.1"), block_of("192.0.2.2"));
    EXPECT_EQ(block_of("2001:db8:1:aaaa::1"), block_of("2001:db8:1:bbbb::2"));
    EXPECT_NE(block_of("2001:db8:1::"), block_of("2001:db8:2::"));
    // Both addresses begin with the bytes 01 02 03 04, so this shows the address family is part of
    // a block and not just its leading bits.
    EXPECT_NE(block_of("1.2.3.4"), block_of("102:304::"));
    // The largest IPv4 block still sorts before the smallest IPv6 one.
    EXPECT_LT(block_of("255.255.255.255"), block_of("::"));
    EXPECT_LT(block_of("10.0.0.2"), block_of("10.0.1.1"));
    EXPECT_LT(block_of("2001:db8:1::"), block_of("2001:db8:2::"));
    EXPECT_LT(block_of("ffff:db8:1::"), block_of("ffff:db9::"));
}

}  // namespace
}  // namespace skarvelons::net::address
