#include "net/address/source_check.hpp"

#include <gtest/gtest.h>

namespace skarvelons::net::address {
namespace {

asio::ip::address source_ip(const char* text) { return asio::ip::make_address(text); }

// lo (index 1) and one Ethernet interface (index 3) with a LAN and a
// unique-local address, plus a public address alone on its /32.
const std::vector<InterfaceAddress> host_interfaces = {
    {source_ip("127.0.0.1"), 8, 1, true},      {source_ip("::1"), 128, 1, true},
    {source_ip("192.168.77.5"), 24, 3, false}, {source_ip("fd00:77::5"), 64, 3, false},
    {source_ip("fe80::77:5"), 64, 3, false},   {source_ip("198.51.100.7"), 32, 3, false},
};

TEST(SourceCheck, WhichSourcesAServerReads) {
    const HostAddresses host = HostAddresses::from(host_interfaces);
    const Arrival lo4{.as_ipv4 = true, .on_loopback = true};
    const Arrival lo6{.as_ipv4 = false, .on_loopback = true};
    const Arrival out4{.as_ipv4 = true, .on_loopback = false};
    const Arrival out6{.as_ipv4 = false, .on_loopback = false};
    struct Case {
        const char* source;
        Arrival arrival;
        bool read;
    };
    const Case cases[] = {
        // Loopback: over a loopback interface only.
        {"127.0.0.1", lo4, true},
        {"::ffff:127.0.0.1", lo4, true},  // how a dual-stack socket reports it
        {"127.0.0.9", out4, false},
        {"::1", lo6, true},
        {"::1", out6, false},
        // IPv4-mapped sources on IPv6 datagrams: forged, wherever they came in.
        {"::ffff:127.0.0.1", out6, false},
        {"::ffff:127.0.0.1", lo6, false},
        {"::ffff:192.168.77.5", out6, false},
        {"::ffff:192.168.77.6", out6, false},
        {"::ffff:8.8.8.8", out6, false},
        // This machine's own addresses: IPv4 ones the system has vetted; IPv6
        // ones over loopback only.
        {"192.168.77.5", out4, true},
        {"::ffff:192.168.77.5", out4, true},
        {"::ffff:198.51.100.7", out4, true},
        {"fd00:77::5", out6, false},
        {"fe80::77:5", out6, false},
        {"fd00:77::5", lo6, true},
        // No single host sends from these, not even over loopback.
        {"::", out6, false},
        {"::", lo6, false},
        {"0.0.0.0", lo4, false},
        {"::ffff:0.0.0.0", out4, false},
        {"0.1.2.3", out4, false},
        {"224.0.0.1", out4, false},
        {"::ffff:239.255.255.250", lo4, false},
        {"ff02::1", out6, false},
        {"ff02::1", lo6, false},
        {"255.255.255.255", out4, false},
        {"192.168.77.255", out4, false},  // the LAN's broadcast
        {"::ffff:192.168.77.255", out4, false},
        {"127.255.255.255", lo4, false},
        // Everybody else.
        {"192.168.77.6", out4, true},
        {"::ffff:192.168.77.6", out4, true},
        {"fd00:77::6", out6, true},
        {"fe80::1", out6, true},
        {"8.8.8.8", out4, true},
        {"::ffff:8.8.8.8", out4, true},
        {"2001:db8::1", out6, true},
        {"10.0.0.255", out4, true},      // not a network this machine is on
        {"198.51.100.255", out4, true},  // the /32 has no broadcast address
    };
    for (const auto& c : cases) {
        EXPECT_EQ(acceptable_source(source_ip(c.source), c.arrival, host), c.read)
            << c.source << (c.arrival.as_ipv4 ? " as IPv4" : " as IPv6")
            << (c.arrival.on_loopback ? " over loopback" : " from outside");
    }
}

TEST(SourceCheck, HostAddressesFromTheInterfaceList) {
    const HostAddresses host = HostAddresses::from(host_interfaces);
    EXPECT_EQ(host.loopback_interfaces, std::vector<unsigned>{1});
    EXPECT_TRUE(host.is_loopback_interface(1));
    EXPECT_FALSE(host.is_loopback_interface(3));
    EXPECT_FALSE(host.is_loopback_interface(0));
    EXPECT_EQ(host.broadcasts, (std::vector<asio::ip::address_v4>{asio::ip::make_address_v4("127.255.255.255"),
                                                                  asio::ip::make_address_v4("192.168.77.255")}));
    for (const char* own : {"192.168.77.5", "::ffff:192.168.77.5", "fd00:77::5", "fe80::77:5%3", "127.0.0.1", "::1"})
        EXPECT_TRUE(host.is_own(source_ip(own))) << own;
    for (const char* other : {"192.168.77.6", "127.0.0.2", "fd00:77::6", "::"})
        EXPECT_FALSE(host.is_own(source_ip(other))) << other;
}

TEST(SourceCheck, ThisMachinesLoopbackIsKnown) {
    const HostAddresses host = HostAddresses::read();
    EXPECT_TRUE(host.is_own(source_ip("127.0.0.1")));
    EXPECT_FALSE(host.loopback_interfaces.empty());
}

}  // namespace
}  // namespace skarvelons::net::address
