#pragma once
// The client half of LAN discovery: the probe socket of one search, and one
// Discover request per address of every server process that answered. The
// LAN list polls it once per frame and never waits on it.

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "net/discovery/discovery.hpp"
#include "net/lan_discovery/client/socket.hpp"
#include "net/lan_discovery/lan_discovery.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/task.hpp"

namespace skarvelons::net::lan_discovery::client {

// Bounds of one search: server processes heard, addresses asked per process.
inline constexpr std::size_t MAX_SERVERS = 16;
inline constexpr std::size_t MAX_ADDRESSES = 16;

using RequestTask = skarvelons::net::runtime::task::Task<discovery::DiscoveryMessage>;

// One server process of the search: its requests, one per address it
// answered from, until one of them has listed its games.
struct DiscoveryState {
    bool answered = false;
    std::map<asio::ip::udp::endpoint, RequestTask> waiting;
};

// The games of one answering server process.
struct Found {
    ServerId id = 0;
    asio::ip::udp::endpoint game_addr;
    std::vector<discovery::DiscoveryServer> servers;  // its own list
};

// An address as a host text: dotted IPv4 (also for an IPv4-mapped IPv6
// address), else the IPv6 text with "%" and the scope id in decimal when
// it has one.
std::string host_text(const asio::ip::address& address);

class LanDiscoveryClient {
public:
    std::optional<socket::Socket> socket;
    std::map<ServerId, DiscoveryState> states;

    bool searching() const { return socket.has_value(); }

    // Opens the socket (or restarts the open one) with its first probe
    // burst, and forgets the last search's requests. Errors: the socket's
    // ("cannot bind socket: ...", ...).
    std::expected<void, std::string> start(const asio::any_io_executor& executor,
                                           socket::Socket::Options options = {});

    // One frame: probes when due, closes the search after 5 s, reads the
    // answers, starts requests and polls them. Returns the processes whose
    // games arrived in this frame, in ascending id order.
    std::vector<Found> poll(const asio::any_io_executor& executor,
                            const std::expected<quic::Endpoint, std::string>& endpoint);

    void close() { socket.reset(); }
};

}  // namespace skarvelons::net::lan_discovery::client
