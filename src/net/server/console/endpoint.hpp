#pragma once
// What the console uses of the server endpoint. The endpoint implements this;
// every call comes from the console's own thread, which may block.

#include <asio/ip/address.hpp>

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "net/quic/tls.hpp"
#include "net/server/endpoint/router.hpp"
#include "utils/rw_lock.hpp"
#include "wire/info/info.hpp"

namespace skarvelons::net::server::console {

using SharedRouter = skarvelons::utils::RwLock<endpoint::router::Router>;

// Where this server publishes its games.
struct PublishingStatus {
    std::string address;                  // the publication server's address text
    std::optional<std::string> hostname;  // the host name published under
    bool connected = false;               // the publication connection is established
};

// A server that publishes its games to this one.
struct PublishingServerStatus {
    asio::ip::address address;  // its IP address (no port)
    std::optional<std::string> hostname;
    std::size_t game_servers = 0;
};

class ConsoleEndpoint {
public:
    virtual ~ConsoleEndpoint() = default;

    // The game servers, behind their read-write lock.
    virtual SharedRouter& router() = 0;
    // The build information the server answers Info requests with.
    virtual const wire::info::Info& info() const = 0;

    // Reads a PEM certificate chain and private key, with the texts of
    // `quic::load_cert_files`.
    virtual std::expected<quic::CertifiedKey, std::string> load_cert_info(const std::string& cert_path,
                                                                                 const std::string& key_path) = 0;
    // Makes a server configuration of the certificate for connections
    // accepted from now on, keeping the endpoint's own transport settings;
    // the error text starts "cannot create server config: ".
    virtual std::expected<void, std::string> set_certificate(const quic::CertifiedKey& cert) = 0;

    // Nothing without a publishing side, or when it is gone or does not
    // answer; waits for its answer otherwise.
    virtual std::optional<PublishingStatus> publishing_status() = 0;
    // Nothing when this server accepts no publications; otherwise one entry
    // per publishing server, in the order of its map.
    virtual std::optional<std::vector<PublishingServerStatus>> publication_status() = 0;

    // Stops publishing, drops every game server and closes the QUIC
    // endpoint with "server shutting down".
    virtual void close() = 0;
};

}  // namespace skarvelons::net::server::console
