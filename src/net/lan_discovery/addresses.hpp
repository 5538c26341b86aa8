#pragma once
// Where LAN probes go and where a responder listens, from the interface list.

#include "net/address/ip_classify.hpp"

#include <asio/ip/udp.hpp>

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace skarvelons::net::lan_discovery {

// The address with its low 32 - p bits set; the shift is taken modulo 32, so
// prefixes 0 and 32 both give the address itself.
asio::ip::address_v4 subnet_broadcast(const asio::ip::address_v4& addr, unsigned prefix_len);

// 255.255.255.255, every IPv4 interface address's subnet broadcast address
// (in the list's order), then ff02::1 scoped to each interface index; all on
// the responder port.
std::vector<asio::ip::udp::endpoint> probe_targets(std::span<const net::address::InterfaceAddress> interfaces,
                                                   std::span<const unsigned> interface_indices);
// The same for this host, read from the platform.
std::vector<asio::ip::udp::endpoint> probe_targets_of_this_host();

// The responder's bind address for a game endpoint's address: [::] for ::,
// 0.0.0.0 for 0.0.0.0, else the broadcast address of the most specific
// interface network holding the address (the last one listed among equals).
std::expected<asio::ip::udp::endpoint, std::string> responder_address(
    const asio::ip::address& game_addr, std::span<const net::address::InterfaceAddress> interfaces);

}  // namespace skarvelons::net::lan_discovery
