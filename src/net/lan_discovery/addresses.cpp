/*
 * Derives IPv4 subnet broadcast addresses from interface prefixes and uses them in two ways: as
 * the targets a searching client probes, and as the address a responder binds for a game server's
 * address. host_mask supplies the host bits for both. probe_targets_of_this_host reads the
 * interfaces and interface indices from the platform before building the list.
 */
#include "net/lan_discovery/addresses.hpp"

#include "net/lan_discovery/lan_discovery.hpp"

#include <fmt/format.h>
#include <net/if.h>

#include <optional>

namespace skarvelons::net::lan_discovery {

namespace {

// Host bits for a prefix: /24 gives 8 bits, 0x000000FF. The modulo makes /0 and /32 both give 0,
// which keeps the shift below 32 bits.
std::uint32_t host_mask(unsigned prefix_len) {
    unsigned bits = (32 - prefix_len) % 32;
    return bits == 0 ? 0u : (std::uint32_t{1} << bits) - 1;
}

}  // namespace

asio::ip::address_v4 subnet_broadcast(const asio::ip::address_v4& addr, unsigned prefix_len) {
    return asio::ip::address_v4(addr.to_uint() | host_mask(prefix_len));
}

std::vector<asio::ip::udp::endpoint> probe_targets(std::span<const net::address::InterfaceAddress> interfaces,
                                                   std::span<const unsigned> interface_indices) {
    std::vector<asio::ip::udp::endpoint> targets;
    targets.emplace_back(asio::ip::address_v4::broadcast(), RESPONDER_PORT);
    for (const auto& i : interfaces) {
        if (!i.address.is_v4()) continue;
        targets.emplace_back(subnet_broadcast(i.address.to_v4(), i.prefix_len), RESPONDER_PORT);
    }
    // The all-nodes group is per link: one probe on each interface.
    const auto all_nodes = asio::ip::make_address_v6("ff02::1");
    for (unsigned index : interface_indices) {
        targets.emplace_back(asio::ip::address_v6(all_nodes.to_bytes(), index), RESPONDER_PORT);
    }
    return targets;
}

std::vector<asio::ip::udp::endpoint> probe_targets_of_this_host() {
    std::vector<unsigned> indices;
    if (struct if_nameindex* list = ::if_nameindex()) {
        // The list ends at an entry whose index is 0 and whose name is null. It is freed only when
        // the call returned one, and a failed call just gives no IPv6 targets.
        for (struct if_nameindex* i = list; i->if_index != 0 || i->if_name != nullptr; ++i) indices.push_back(i->if_index);
        ::if_freenameindex(list);
    }
    auto interfaces = net::address::read_interfaces();
    return probe_targets(interfaces, indices);
}

std::expected<asio::ip::udp::endpoint, std::string> responder_address(
    const asio::ip::address& game_addr, std::span<const net::address::InterfaceAddress> interfaces) {
    if (game_addr.is_v6()) {
        if (!game_addr.to_v6().is_unspecified()) {
            return std::unexpected(std::string(
                "LAN discovery server isn't supported when binding the game server to an IPv6 address that isn't `::`"));
        }
        return asio::ip::udp::endpoint(asio::ip::address_v6::any(), RESPONDER_PORT);
    }
    const auto a = game_addr.to_v4();
    if (a.is_unspecified()) return asio::ip::udp::endpoint(asio::ip::address_v4::any(), RESPONDER_PORT);
    std::optional<asio::ip::address_v4> best;
    unsigned best_prefix = 0;
    for (const auto& i : interfaces) {
        if (!i.address.is_v4()) continue;
        const auto b = i.address.to_v4();
        std::uint32_t net_mask = ~host_mask(i.prefix_len);
        if ((a.to_uint() & net_mask) != (b.to_uint() & net_mask)) continue;
        if (!best || i.prefix_len >= best_prefix) {
            best = subnet_broadcast(b, i.prefix_len);
            best_prefix = i.prefix_len;
        }
    }
    if (!best) return std::unexpected(fmt::format("IP address {} doesn't belong to any network", a.to_string()));
    return asio::ip::udp::endpoint(*best, RESPONDER_PORT);
}

}  // namespace skarvelons::net::lan_discovery
