#pragma once
// Which datagram sources a server may read and answer. A source address is
// whatever the sender wrote: one that names this machine (loopback, one of
// its own addresses) or no single host (unspecified, multicast, broadcast)
// would turn the server's answers, several times the size of what was sent,
// onto the machine's own ports or onto a whole network.

#include "net/address/ip_classify.hpp"

#include <asio/ip/address.hpp>

#include <array>
#include <cstdint>
#include <vector>

namespace skarvelons::net::address {

// This machine's addresses as a source check needs them.
struct HostAddresses {
    // Every interface address, IPv4 ones in their IPv4-mapped form.
    std::vector<std::array<std::uint8_t, 16>> own;
    // The broadcast address of each attached IPv4 network.
    std::vector<asio::ip::address_v4> broadcasts;
    // The indexes of the loopback interfaces.
    std::vector<unsigned> loopback_interfaces;

    static HostAddresses from(const std::vector<InterfaceAddress>& interfaces);
    static HostAddresses read() { return from(read_interfaces()); }

    bool is_own(const asio::ip::address& ip) const;
    bool is_loopback_interface(unsigned index) const;
};

// How a datagram reached the socket, as the system reports it.
struct Arrival {
    // An IPv4 datagram (a dual-stack socket reports its source IPv4-mapped).
    bool as_ipv4 = false;
    // It came in through a loopback interface.
    bool on_loopback = false;
};

// Whether a datagram from `source` may be read and answered:
// - never from an unspecified, multicast or broadcast address (the limited
//   one, or that of an attached IPv4 network): no single host sends from
//   those;
// - never from an IPv4-mapped address on an IPv6 datagram: no system sends
//   one, and the answer would go out over IPv4 to the address it names
//   (::ffff:127.0.0.1: this machine's loopback);
// - from a loopback address only over a loopback interface;
// - from one of this machine's own addresses over a loopback interface, or
//   as an IPv4 datagram: the system drops IPv4 datagrams from outside that
//   claim one of its addresses, so such a datagram came from this machine
//   (which reports it on the interface that holds the address). An IPv6
//   one on another interface cannot be told from a forged one: the machine
//   reaches itself over IPv6 by a loopback address;
// - from any other address.
bool acceptable_source(const asio::ip::address& source, const Arrival& arrival, const HostAddresses& host);

}  // namespace skarvelons::net::address
