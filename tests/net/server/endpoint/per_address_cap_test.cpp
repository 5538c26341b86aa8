// Which players a game counts against its cap on clients per address block.
#include "net/server/endpoint/endpoint.hpp"

#include <gtest/gtest.h>

namespace {

using skarvelons::net::address::AddressClass;
using skarvelons::net::address::InterfaceAddress;
using skarvelons::net::server::endpoint::counted_per_address;

// make_address throws on text it cannot parse, so every peer in the table below must be a valid
// address literal.
asio::ip::address peer_ip(const char* text) { return asio::ip::make_address(text); }

// Each peer is first classified against this machine's interfaces, then counted_per_address
// decides from that class and the address itself whether the peer counts toward the cap.
TEST(PerAddressCap, CountsTheInternetAndAttachedNetworksButNotThisMachineOrPrivateRanges) {
    // A server at a hosting provider: a global /24 and /64 shared with other
    // customers, and a carrier-grade NAT network.
    const std::vector<InterfaceAddress> interfaces = {{peer_ip("127.0.0.1"), 8},
                                                      {peer_ip("203.0.113.5"), 24},
                                                      {peer_ip("2001:db8:1:2::5"), 64},
                                                      {peer_ip("100.64.0.5"), 16}};
    // One row per peer: its address text, whether it must count, and a label printed only when the
    // row fails.
    struct Case {
        const char* peer;
        bool counted;
        const char* what;
    };
    const Case cases[] = {
        {"127.0.0.1", false, "loopback"},
        {"::1", false, "loopback"},
        {"203.0.113.5", false, "this machine"},
        {"192.168.1.7", false, "RFC 1918"},
        {"::ffff:192.168.1.7", false, "RFC 1918, IPv4-mapped"},
        {"10.1.2.3", false, "RFC 1918"},
        {"172.16.5.5", false, "RFC 1918"},
        {"169.254.1.1", false, "IPv4 link-local"},
        {"fd12:3456::1", false, "unique-local"},
        {"fe80::1", false, "IPv6 link-local"},
        {"203.0.113.77", true, "a neighbour in the attached /24"},
        {"2001:db8:1:2::99", true, "a neighbour in the attached /64"},
        {"100.64.9.9", true, "another customer of the carrier"},
        {"8.8.8.8", true, "the internet"},
        {"2606:4700::1111", true, "the internet"},
    };
    for (const auto& c : cases) {
        const auto cls = skarvelons::net::address::classify(interfaces, peer_ip(c.peer));
        // The peer and label are streamed so a failure names its row, since all rows run inside
        // one test.
        EXPECT_EQ(counted_per_address(cls, peer_ip(c.peer)), c.counted) << c.peer << " (" << c.what << ")";
    }
}

}  // namespace
