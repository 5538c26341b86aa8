#pragma once
// Asking a server for the game servers it knows: one connection on the
// client's shared endpoint, one Discover subrequest, one answer.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <cstdint>
#include <expected>
#include <string>
#include <utility>

#include "net/discovery/discovery.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/quic/endpoint.hpp"

namespace skarvelons::net::discovery {

// By host name and port; "cannot connect to server: " and the connect
// error when no connection comes up.
asio::awaitable<std::expected<DiscoveryMessage, std::string>> request(net::quic::Endpoint endpoint,
                                                                      std::string host, std::uint16_t port);
// At one socket address (a server heard on the LAN), unverified.
asio::awaitable<std::expected<DiscoveryMessage, std::string>> request_with_socket_addr(
    net::quic::Endpoint endpoint, asio::ip::udp::endpoint address);
// The exchange on an established connection.
asio::awaitable<std::expected<DiscoveryMessage, std::string>> request_common(klev::conn::ConnectionHandle handle);

// The background jobs of the server lists, given the client's shared
// endpoint or the text of why it could not be made (which they end with).
// The online list's job also gives the host it asked.
asio::awaitable<std::expected<std::pair<std::string, DiscoveryMessage>, std::string>> online_job(
    std::expected<net::quic::Endpoint, std::string> endpoint, std::string host, std::uint16_t port);
asio::awaitable<std::expected<DiscoveryMessage, std::string>> lan_job(
    std::expected<net::quic::Endpoint, std::string> endpoint, asio::ip::udp::endpoint address);

}  // namespace skarvelons::net::discovery
