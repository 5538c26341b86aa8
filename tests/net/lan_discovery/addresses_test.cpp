/*
 * Checks the two address computations of LAN discovery against fixed interface lists:
 * probe_targets, the UDP endpoints a search sends probes to, and responder_address, the endpoint a
 * responder listens on for a given game server address. Every endpoint shown uses port 4081.
 * Results are compared as "address port" strings built by texts.
 */
#include "net/lan_discovery/addresses.hpp"

#include <gtest/gtest.h>

namespace {
using namespace skarvelons::net::lan_discovery;
using skarvelons::net::address::InterfaceAddress;

InterfaceAddress ifa(const char* addr, std::uint8_t prefix) { return {asio::ip::make_address(addr), prefix}; }

std::vector<std::string> texts(const std::vector<asio::ip::udp::endpoint>& eps) {
    std::vector<std::string> out;
    for (const auto& e : eps) {
        auto a = e.address();
        // IPv6 addresses are rebuilt from their bytes alone so that asio's text carries no scope;
        // a nonzero scope is added below as a number.
        std::string text = a.is_v4() ? a.to_string() : asio::ip::address_v6(a.to_v6().to_bytes()).to_string();
        // The scope as a number (asio would print an interface name).
        if (a.is_v6() && a.to_v6().scope_id() != 0) text.append("%").append(std::to_string(a.to_v6().scope_id()));
        out.push_back(text + " " + std::to_string(e.port()));
    }
    return out;
}

TEST(LanAddresses, ProbeTargetsFollowTheInterfaceList) {
    std::vector<InterfaceAddress> interfaces = {ifa("127.0.0.1", 8), ifa("::1", 128), ifa("192.168.1.5", 24),
                                                ifa("fe80::1%2", 64), ifa("10.0.0.7", 32), ifa("10.1.2.3", 0)};
    std::vector<unsigned> indices = {1, 2, 7};
    EXPECT_EQ(texts(probe_targets(interfaces, indices)), (std::vector<std::string>{
                                                             "255.255.255.255 4081",
                                                             "127.255.255.255 4081",
                                                             "192.168.1.255 4081",
                                                             "10.0.0.7 4081",  // /32: the address itself
                                                             "10.1.2.3 4081",  // /0: the same
                                                             "ff02::1%1 4081",
                                                             "ff02::1%2 4081",
                                                             "ff02::1%7 4081",  // the interface's own index
                                                         }));
    // With no interfaces and no indices only the limited broadcast is left.
    EXPECT_EQ(texts(probe_targets({}, {})), (std::vector<std::string>{"255.255.255.255 4081"}));
}

TEST(LanAddresses, ResponderBindAddress) {
    std::vector<InterfaceAddress> host = {ifa("127.0.0.1", 8), ifa("192.168.1.5", 24), ifa("192.168.0.9", 16),
                                          ifa("172.16.5.5", 16), ifa("172.16.9.9", 16), ifa("10.0.0.1", 0)};
    struct Case {
        std::string game, result;
    };
    // The game address picks the listed IPv4 network holding it with the longest prefix and yields
    // that network's broadcast; the unspecified addresses map to themselves, an address in no
    // listed network is an error, and any IPv6 address but :: is refused.
    for (const Case& c : {
             Case{"192.168.1.20", "192.168.1.255 4081"},  // the /24 beats the /16
             Case{"192.168.7.7", "192.168.255.255 4081"},
             Case{"172.16.1.1", "172.16.255.255 4081"},  // equal prefixes: the last listed
             Case{"127.0.0.1", "127.255.255.255 4081"},
             Case{"0.0.0.0", "0.0.0.0 4081"},
             Case{"::", ":: 4081"},
             Case{"10.0.0.1", "10.0.0.1 4081"},  // a /0 holds only its own address
             Case{"10.9.9.9", "IP address 10.9.9.9 doesn't belong to any network"},
             Case{"::1", "LAN discovery server isn't supported when binding the game server to an IPv6 address that isn't `::`"},
             Case{"2001:db8::5", "LAN discovery server isn't supported when binding the game server to an IPv6 address that isn't `::`"},
         }) {
        SCOPED_TRACE(c.game);
        auto r = responder_address(asio::ip::make_address(c.game), host);
        // Prints the chosen endpoint, or the error text when there is none, so both kinds of
        // result share one comparison.
        EXPECT_EQ(r ? r->address().to_string() + " " + std::to_string(r->port()) : r.error(), c.result);
    }
}

}  // namespace
