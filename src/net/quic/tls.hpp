#pragma once
// TLS 1.3 configurations of QUIC endpoints: certificates and keys, the server
// configuration, and the verifying and non-verifying client configurations.
// No TLS library header leaks from here.

#include "net/quic/transport.hpp"

#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelons::net::quic {

using Der = std::vector<std::uint8_t>;

enum class KeyForm : std::uint8_t { Pkcs1, Sec1, Pkcs8 };

struct PrivateKey {
    Der der;
    KeyForm form = KeyForm::Pkcs8;
};

// A certificate chain (leaf first, DER, file order) and its private key.
struct CertifiedKey {
    std::vector<Der> chain;
    PrivateKey key;
};

// A fresh ECDSA P-256 key and a self-signed certificate (SHA-256) whose only
// subject alternative name is the DNS name `dns_name`; the key in PKCS #8.
// The error is the generator's message alone.
std::expected<CertifiedKey, std::string> generate_self_signed(std::string_view dns_name = "localhost");

// Every CERTIFICATE block of a PEM text, in order; other blocks are skipped;
// no block gives an empty chain. The error is the reader's message alone.
std::expected<std::vector<Der>, std::string> parse_pem_certificates(std::string_view pem);
// The first private-key block ("RSA PRIVATE KEY", "EC PRIVATE KEY" or
// "PRIVATE KEY"); blocks of other kinds before it are skipped. Errors:
// "no private key found", or the reader's message for malformed PEM.
std::expected<PrivateKey, std::string> parse_pem_private_key(std::string_view pem);

// Reads a PEM certificate chain file and a PEM private-key file, with the
// full error texts: "failed loading certificate chain at \"{path}\": {io}",
// "failed parsing certificates, make sure they're in PEM format: {cause}",
// "failed loading private key at \"{path}\": {io}", "no private key found",
// "failed parsing private key, make sure it's in the PEM format: {cause}".
std::expected<CertifiedKey, std::string> load_cert_files(const std::filesystem::path& cert_path,
                                                         const std::filesystem::path& key_path);

// Server side: one certificate chain and key, TLS 1.3, no client
// certificates, no application protocol names. Immutable; share freely.
class ServerConfig {
public:
    // Fails with "cannot create server config: " and the TLS library's text
    // (an empty chain, a key that does not match the certificate, ...).
    static std::expected<std::shared_ptr<const ServerConfig>, std::string> create(
        const CertifiedKey& cert, std::shared_ptr<const TransportConfig> transport);

    const TransportConfig& transport() const { return *transport_; }

    struct Impl;
    const Impl& impl() const { return *impl_; }
    ~ServerConfig();

private:
    ServerConfig() = default;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const TransportConfig> transport_;
};

// Client side. A verifying configuration checks the server's chain against
// the system trust store, its validity and the server name; a non-verifying
// one accepts any certificate but still checks the handshake signature, so
// the server must hold the key of the certificate it presents.
class ClientConfig {
public:
    // Fails with "cannot create QUIC client config: {error}".
    static std::expected<std::shared_ptr<const ClientConfig>, std::string> create(
        bool verify, std::shared_ptr<const TransportConfig> transport);

    bool verifies() const { return verify_; }
    const TransportConfig& transport() const { return *transport_; }

    struct Impl;
    const Impl& impl() const { return *impl_; }
    ~ClientConfig();

private:
    ClientConfig() = default;
    bool verify_ = false;
    std::unique_ptr<Impl> impl_;
    std::shared_ptr<const TransportConfig> transport_;
};

// The non-verifying client configuration for a mode, its handshakes given
// up after `handshake_timeout` without an answer.
std::expected<std::shared_ptr<const ClientConfig>, std::string> new_insecure(
    TransportMode mode, std::chrono::milliseconds handshake_timeout = DEFAULT_HANDSHAKE_TIMEOUT);
// The verifying client configuration (system trust store) for a mode.
std::expected<std::shared_ptr<const ClientConfig>, std::string> new_verifying(
    TransportMode mode, std::chrono::milliseconds handshake_timeout = DEFAULT_HANDSHAKE_TIMEOUT);

}  // namespace skarvelons::net::quic
