/*
 * Reads this machine's interface addresses and sorts a peer address into loopback, local network
 * or global. It compares the peer with those addresses and with fixed private ranges. unmap runs
 * first at each entry point, so an IPv4-mapped peer is judged as IPv4. The prefix lengths read
 * here decide which attached networks make a peer local.
 */
#include "net/address/ip_classify.hpp"

#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>

#include <array>
#include <bit>
#include <cstring>

namespace skarvelons::net::address {

namespace {

std::uint8_t prefix_of(const std::uint8_t* mask, std::size_t len) {
    std::uint8_t n = 0;
    for (std::size_t i = 0; i < len; ++i) n += static_cast<std::uint8_t>(std::popcount(mask[i]));
    return n;
}

// Compares the first `bits` bits, most significant first; bit i sits in byte i/8 at position 7 -
// i%8. With bits 0 it returns true.
template <std::size_t N>
bool same_prefix(const std::array<unsigned char, N>& a, const std::array<unsigned char, N>& b, unsigned bits) {
    for (unsigned i = 0; i < bits; ++i) {
        unsigned byte = i / 8, bit = 7 - i % 8;
        if (((a[byte] >> bit) & 1) != ((b[byte] >> bit) & 1)) return false;
    }
    return true;
}

}  // namespace

asio::ip::address unmap(const asio::ip::address& ip) {
    // Only the ::ffff:a.b.c.d form becomes IPv4; every other IPv6 address is returned unchanged.
    if (ip.is_v6() && ip.to_v6().is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, ip.to_v6());
    return ip;
}

bool is_private(const asio::ip::address& raw) {
    const asio::ip::address ip = unmap(raw);
    if (ip.is_v6()) {
        const auto b = ip.to_v6().to_bytes();
        return (b[0] & 0xfe) == 0xfc                     // fc00::/7
               || (b[0] == 0xfe && (b[1] & 0xc0) == 0x80);  // fe80::/10
    }
    const auto b = ip.to_v4().to_bytes();
    // 172.16/12 is matched on the high nibble of the second byte: 172.31 gives 0x1f & 0xf0 = 16,
    // inside the range, while 172.32 gives 32, outside it.
    return b[0] == 10 || (b[0] == 172 && (b[1] & 0xf0) == 16) || (b[0] == 192 && b[1] == 168) ||
           (b[0] == 169 && b[1] == 254);
}

std::vector<InterfaceAddress> read_interfaces() {
    std::vector<InterfaceAddress> out;
    ifaddrs* list = nullptr;
    // On failure an empty list is returned, which classify treats as no interfaces.
    if (::getifaddrs(&list) != 0) return out;
    for (ifaddrs* i = list; i; i = i->ifa_next) {
        // Entries with no address, or with a family other than IPv4 and IPv6, are skipped.
        if (!i->ifa_addr || (i->ifa_addr->sa_family != AF_INET && i->ifa_addr->sa_family != AF_INET6)) continue;
        // if_nametoindex returns 0 for an unknown name, which is also the "unknown" index of
        // InterfaceAddress.
        const unsigned index = i->ifa_name ? ::if_nametoindex(i->ifa_name) : 0;
        const bool loopback = (i->ifa_flags & IFF_LOOPBACK) != 0;
        if (i->ifa_addr->sa_family == AF_INET) {
            sockaddr_in a;
            std::memcpy(&a, i->ifa_addr, sizeof a);
            asio::ip::address_v4::bytes_type bytes;
            std::memcpy(bytes.data(), &a.sin_addr, 4);
            // Without a netmask the address counts as a single host: /32 here, /128 for IPv6.
            std::uint8_t prefix = 32;
            if (i->ifa_netmask) {
                sockaddr_in m;
                std::memcpy(&m, i->ifa_netmask, sizeof m);
                prefix = prefix_of(reinterpret_cast<const std::uint8_t*>(&m.sin_addr), 4);
            }
            out.push_back({asio::ip::address_v4(bytes), prefix, index, loopback});
        } else if (i->ifa_addr->sa_family == AF_INET6) {
            sockaddr_in6 a;
            std::memcpy(&a, i->ifa_addr, sizeof a);
            asio::ip::address_v6::bytes_type bytes;
            std::memcpy(bytes.data(), &a.sin6_addr, 16);
            std::uint8_t prefix = 128;
            if (i->ifa_netmask) {
                sockaddr_in6 m;
                std::memcpy(&m, i->ifa_netmask, sizeof m);
                prefix = prefix_of(reinterpret_cast<const std::uint8_t*>(&m.sin6_addr), 16);
            }
            // The scope id is kept in the address, but classify compares IPv6 addresses by their
            // bytes alone.
            out.push_back({asio::ip::address_v6(bytes, a.sin6_scope_id), prefix, index, loopback});
        }
    }
    ::freeifaddrs(list);
    return out;
}

AddressClass classify(const std::vector<InterfaceAddress>& interfaces, const asio::ip::address& raw) {
    const asio::ip::address ip = unmap(raw);
    if (ip.is_loopback()) return AddressClass::Loopback;
    for (const auto& i : interfaces) {
        const asio::ip::address own = unmap(i.address);
        if (own.is_v4() && ip.is_v4() && own.to_v4() == ip.to_v4()) return AddressClass::Loopback;
        // Only the bytes are compared, so an own fe80::1 matches a peer fe80::1 of any scope.
        if (own.is_v6() && ip.is_v6() && own.to_v6().to_bytes() == ip.to_v6().to_bytes()) return AddressClass::Loopback;
    }
    if (is_private(ip)) return AddressClass::LocalNetwork;
    if (ip.is_v6()) {
        auto b = ip.to_v6().to_bytes();
        for (const auto& i : interfaces) {
            // Interfaces with a prefix shorter than /48, and IPv4-mapped interface addresses,
            // never make an IPv6 peer local.
            if (!i.address.is_v6() || i.address.to_v6().is_v4_mapped() || i.prefix_len < 48) continue;
            if (same_prefix(i.address.to_v6().to_bytes(), b, std::min<unsigned>(i.prefix_len, 128)))
                return AddressClass::LocalNetwork;
        }
        return AddressClass::Global;
    }
    auto b = ip.to_v4().to_bytes();
    for (const auto& i : interfaces) {
        const asio::ip::address own = unmap(i.address);
        if (!own.is_v4() || i.prefix_len < 16) continue;
        if (same_prefix(own.to_v4().to_bytes(), b, std::min<unsigned>(i.prefix_len, 32)))
            return AddressClass::LocalNetwork;
    }
    return AddressClass::Global;
}

}  // namespace skarvelons::net::address
