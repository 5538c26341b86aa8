/*
 * Builds a snapshot of this machine's own addresses, IPv4 broadcast addresses and loopback
 * interfaces from an interface list. It then decides, from that snapshot, whether a datagram's
 * claimed source may be answered. acceptable_source only reads the snapshot, so it reflects the
 * interfaces as they were when from ran.
 */
#include "net/address/source_check.hpp"

#include <algorithm>

namespace skarvelons::net::address {

namespace {

// Puts both families into one 16-byte form, IPv4 as ::ffff:a.b.c.d, so own addresses of either
// family can be searched in one list.
std::array<std::uint8_t, 16> bytes16(const asio::ip::address& ip) {
    if (ip.is_v4()) return asio::ip::make_address_v6(asio::ip::v4_mapped, ip.to_v4()).to_bytes();
    return ip.to_v6().to_bytes();
}

// Addresses no single host sends from. `ip` is unmapped.
bool never_a_source(const asio::ip::address& ip, const HostAddresses& host) {
    if (ip.is_v6()) {
        const auto v6 = ip.to_v6();
        return v6.is_unspecified() || v6.is_multicast();
    }
    const auto v4 = ip.to_v4();
    const auto b = v4.to_bytes();
    if (b[0] == 0) return true;                  // 0.0.0.0/8: "this network"
    if (b[0] >= 224 && b[0] < 240) return true;  // multicast
    if (v4 == asio::ip::address_v4::broadcast()) return true;
    // These are the directed broadcasts of attached networks, as computed in from.
    return std::ranges::find(host.broadcasts, v4) != host.broadcasts.end();
}

}  // namespace

HostAddresses HostAddresses::from(const std::vector<InterfaceAddress>& interfaces) {
    HostAddresses host;
    for (const auto& i : interfaces) {
        const asio::ip::address ip = unmap(i.address);
        host.own.push_back(bytes16(ip));
        // Index 0 means unknown and is not recorded. Duplicates are skipped because an interface
        // with several addresses appears once per address.
        if (i.loopback && i.index != 0 &&
            std::ranges::find(host.loopback_interfaces, i.index) == host.loopback_interfaces.end())
            host.loopback_interfaces.push_back(i.index);
        // A /31 or /32 has no broadcast address.
        if (ip.is_v4() && i.prefix_len <= 30) {
            const std::uint32_t host_bits = i.prefix_len == 0 ? 0xffffffffu : (1u << (32 - i.prefix_len)) - 1;
            host.broadcasts.push_back(asio::ip::address_v4(ip.to_v4().to_uint() | host_bits));
        }
    }
    return host;
}

bool HostAddresses::is_own(const asio::ip::address& ip) const {
    return std::ranges::find(own, bytes16(unmap(ip))) != own.end();
}

bool HostAddresses::is_loopback_interface(unsigned index) const {
    return std::ranges::find(loopback_interfaces, index) != loopback_interfaces.end();
}

bool acceptable_source(const asio::ip::address& source, const Arrival& arrival, const HostAddresses& host) {
    const asio::ip::address ip = unmap(source);
    // An IPv4 source on a datagram that did not arrive as IPv4 means an IPv4-mapped address inside
    // a real IPv6 datagram.
    if (ip.is_v4() && !arrival.as_ipv4) return false;
    if (never_a_source(ip, host)) return false;
    if (ip.is_loopback()) return arrival.on_loopback;
    if (host.is_own(ip)) return arrival.on_loopback || arrival.as_ipv4;
    return true;
}

}  // namespace skarvelons::net::address
