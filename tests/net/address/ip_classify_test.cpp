/*
 * Checks classify, which puts an address into Loopback, LocalNetwork or Global from fixed ranges
 * plus a list of interface addresses. The table test passes interfaces by hand so its results do
 * not depend on the machine. The second test passes none, so only the fixed ranges apply. The last
 * reads this machine's real interfaces through LazyClassifier and ReadyClassifier.
 */
#include "net/address/ip_classify.hpp"

#include <gtest/gtest.h>

namespace skarvelons::net::address {
namespace {

asio::ip::address ip(const char* text) { return asio::ip::make_address(text); }

TEST(IpClassify, AddressClassTable) {
    // Each entry pairs an address with its prefix length. In the cases below, each of these
    // addresses counts as Loopback, while the /24 and /64 networks make their neighbours
    // LocalNetwork and the /10 and /32 networks do not.
    const std::vector<InterfaceAddress> interfaces = {
        {ip("203.0.113.5"), 24},
        {ip("100.64.0.5"), 10},
        {ip("2001:db8:1:2::5"), 64},
        {ip("2001:db8:ff00::1"), 32},
        {ip("198.51.100.7"), 32},
    };
    struct Case {
        const char* ip;
        AddressClass want;
    };
    const Case cases[] = {
        {"127.0.0.1", AddressClass::Loopback},
        {"127.0.0.2", AddressClass::Loopback},
        {"::1", AddressClass::Loopback},
        {"::ffff:127.0.0.1", AddressClass::Loopback},
        {"198.51.100.7", AddressClass::Loopback},  // this machine's own public address
        {"::ffff:198.51.100.7", AddressClass::Loopback},
        {"203.0.113.5", AddressClass::Loopback},
        {"10.0.0.5", AddressClass::LocalNetwork},
        {"192.168.1.10", AddressClass::LocalNetwork},
        {"172.16.0.1", AddressClass::LocalNetwork},
        {"172.31.255.255", AddressClass::LocalNetwork},
        {"172.32.0.1", AddressClass::Global},
        {"169.254.10.10", AddressClass::LocalNetwork},
        {"fd12:3456::1", AddressClass::LocalNetwork},
        {"fe80::1", AddressClass::LocalNetwork},
        {"203.0.113.77", AddressClass::LocalNetwork},  // inside an attached /24
        {"::ffff:203.0.113.77", AddressClass::LocalNetwork},
        {"203.0.114.1", AddressClass::Global},
        {"100.64.9.9", AddressClass::Global},  // attached network too large (/10)
        {"2001:db8:1:2::99", AddressClass::LocalNetwork},
        {"2001:db8:1:3::99", AddressClass::Global},
        {"2001:db8:ff00::2", AddressClass::Global},  // /32 is ignored
        {"8.8.8.8", AddressClass::Global},
        {"2606:4700::1111", AddressClass::Global},
    };
    // Each failing case prints its input address.
    for (const auto& c : cases) EXPECT_EQ(classify(interfaces, ip(c.ip)), c.want) << c.ip;
}

TEST(IpClassify, WithoutInterfacesOnlyFixedRangesApply) {
    EXPECT_EQ(classify({}, ip("127.0.0.9")), AddressClass::Loopback);
    EXPECT_EQ(classify({}, ip("10.1.2.3")), AddressClass::LocalNetwork);
    // This address is LocalNetwork in the table only through the attached /24; with no interfaces
    // it is Global.
    EXPECT_EQ(classify({}, ip("203.0.113.77")), AddressClass::Global);
}

TEST(IpClassify, LazyClassifierSeesThisMachinesLoopback) {
    LazyClassifier lazy;
    EXPECT_EQ(lazy.classify(ip("127.0.0.1")), AddressClass::Loopback);
    EXPECT_EQ(lazy.classify(ip("8.8.4.4")), AddressClass::Global);
    // read_interfaces returns this machine's real addresses, so the number of loop rounds depends
    // on the host running the test.
    ReadyClassifier ready(read_interfaces());
    // Every address of this machine classifies as loopback.
    for (const auto& i : ready.interfaces()) {
        // IPv6 link-local addresses are left out of this check.
        if (i.address.is_v6() && i.address.to_v6().is_link_local()) continue;
        EXPECT_EQ(ready.classify(i.address), AddressClass::Loopback) << i.address.to_string();
    }
}

}  // namespace
}  // namespace skarvelons::net::address
