#pragma once
// Every outgoing connection starts here. A host name is resolved and every
// address is tried at once; the first handshake that succeeds wins. Per
// address it is decided whether the certificate is verified and which
// Security the connection is reported with.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/quic/connection.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/transport.hpp"
#include "wire/security.hpp"

namespace skarvelons::net::quic {

// How far a connection can be trusted, decided when connecting; its message
// stream reports it to the player.
using wire::Security;
// "Secure", "Local", "Insecure".
using wire::to_string;

struct Connected {
    Connection connection;
    Security security = Security::Secure;
};

// The Security of a connection that is not verified, by address class.
Security unverified_security(wire::AddressClass c);

// Host is an IP literal: no verification, server name "localhost", Security
// by class. A name that resolves to a global address: verified against the
// name, Secure. Any other name: not verified, Security by class.
asio::awaitable<std::expected<Connected, std::string>> connect(const Endpoint& endpoint, std::string host,
                                                               std::uint16_t port, TransportMode mode);

// Tries every address at once; the first handshake that succeeds wins and
// the other attempts are abandoned. `host` is what the addresses came from
// (`literal`: an IP literal), as `connect` decides verification by it.
asio::awaitable<std::expected<Connected, std::string>> connect_any(const Endpoint& endpoint, std::string host,
                                                                   std::vector<asio::ip::udp::endpoint> addresses,
                                                                   bool literal, TransportMode mode);

// Without verification, server name "localhost". A peer that does not
// answer fails the handshake after `handshake_timeout`; one whose port is
// closed fails it at once.
asio::awaitable<std::expected<Connection, std::string>> connect_to_addr(
    const Endpoint& endpoint, asio::ip::udp::endpoint address, TransportMode mode,
    std::chrono::milliseconds handshake_timeout = DEFAULT_HANDSHAKE_TIMEOUT);
// Verified against `server_name`.
asio::awaitable<std::expected<Connection, std::string>> connect_to_addr_secure(
    const Endpoint& endpoint, asio::ip::udp::endpoint address, std::string server_name, TransportMode mode,
    std::chrono::milliseconds handshake_timeout = DEFAULT_HANDSHAKE_TIMEOUT);

// The texts of a failed multi-address connect.
std::string no_address_text(std::string_view host);
struct AttemptError {
    std::string ip;
    std::string error;
};
std::string connect_failure_text(std::string_view host, std::size_t attempted,
                                 const std::vector<AttemptError>& errors);

}  // namespace skarvelons::net::quic
