#pragma once
// QUIC endpoints on loopback for tests and benchmarks: a server with a fresh
// self-signed certificate, a client, and the server's IPv4 loopback address.
// No test framework here (the benchmarks use it too); tests check the
// results through support/loopback.hpp.

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/socket/udp.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>

namespace skarvelons::test {

// A server endpoint on `bind`:0 with a fresh self-signed certificate for
// "localhost".
inline std::expected<net::quic::Endpoint, std::string> try_server_endpoint(
    const asio::any_io_executor& ex, std::shared_ptr<const net::quic::TransportConfig> transport,
    const asio::ip::address& bind, net::quic::AcceptLimits limits = {}) {
    auto cert = net::quic::generate_self_signed();
    if (!cert) return std::unexpected("certificate: " + cert.error());
    auto cfg = net::quic::ServerConfig::create(*cert, std::move(transport));
    if (!cfg) return std::unexpected("server configuration: " + cfg.error());
    auto sock = net::socket::udp::create(ex, asio::ip::udp::endpoint(bind, 0));
    if (!sock) return std::unexpected("socket: " + sock.error().message());
    return net::quic::Endpoint::server(std::move(*sock), *cfg, limits);
}

// A client endpoint on `bind`:0.
inline std::expected<net::quic::Endpoint, std::string> try_client_endpoint(const asio::any_io_executor& ex,
                                                                           const asio::ip::address& bind) {
    auto sock = net::socket::udp::create(ex, asio::ip::udp::endpoint(bind, 0));
    if (!sock) return std::unexpected("socket: " + sock.error().message());
    return net::quic::Endpoint::client(std::move(*sock));
}

// Where a client reaches `server` over IPv4 loopback (a server on [::] takes
// IPv4 too).
inline asio::ip::udp::endpoint loopback4(const net::quic::Endpoint& server) {
    return {asio::ip::make_address("127.0.0.1"), server.local_address().port()};
}

// Client settings (no certificate check) whose receive windows open at
// `window` bytes for a stream and twice that for the connection, and stay
// there; the idle time-out the transport's own unless given.
inline std::shared_ptr<const net::quic::ClientConfig> windowed_client_config(
    std::uint64_t window, std::optional<std::chrono::milliseconds> idle = std::nullopt) {
    auto t = std::make_shared<net::quic::TransportConfig>(
        *net::quic::transport_config(net::quic::TransportMode::Normal));
    if (idle) t->max_idle_timeout = *idle;
    t->max_stream_data = window;
    t->max_stream_window = window;
    t->max_data = 2 * window;
    t->max_window = 2 * window;
    auto c = net::quic::ClientConfig::create(false, std::move(t));
    if (!c) return nullptr;
    return *c;
}

}  // namespace skarvelons::test
