#pragma once
// The one QUIC listener of a server process. Every game server of the
// process, and every discovery, build-information and publication request,
// arrives through it: `run` accepts connections and gives each its own task
// (`handle_incoming`), which reads the connection's one handshake request,
// rate-limits it and answers it (`respond_request`).
//
// Always shared: the start-up (or the hosting screen), the accept loop, every
// connection task and the console hold handles to it.

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/message_stream/networked/direct_sender.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/server/console/endpoint.hpp"
#include "net/server/endpoint/cool_down.hpp"
#include "net/server/endpoint/pending_response.hpp"
#include "net/server/endpoint/publish/publication.hpp"
#include "net/server/endpoint/publish/publishing.hpp"
#include "net/server/endpoint/rate_limiter.hpp"
#include "net/server/endpoint/request_log.hpp"
#include "net/server/endpoint/router.hpp"
#include "utils/rw_lock.hpp"
#include "wire/info/info.hpp"
#include "wire/klev/init/request.hpp"

namespace skarvelons::net::server::endpoint {

// Paths of a PEM certificate chain and of its PEM private key.
struct CertInfo {
    std::string cert_path;
    std::string key_path;
};

// Limits on what connections may hold; tests shrink them, the defaults are
// those of every server.
struct EndpointLimits {
    quic::AcceptLimits accept{};
    // How far a game's streams run ahead of what a client has shown it read
    // (quic::TransportConfig::send_ahead; a player's game watches its
    // reading and lifts it), and how long a client may then hold them back
    // before it is removed.
    std::uint64_t send_ahead = quic::SEND_AHEAD_LIMIT;
    std::chrono::milliseconds stream_hold = message_stream::networked::STREAM_HOLD_LIMIT;
    // How many Info and Discover requests an interval are logged at info
    // level before the rest is summed up (RequestLog).
    log::SummaryLimits request_log{};
};

struct EndpointArgs {
    // Absent: a self-signed certificate for "localhost", new on every start.
    std::optional<CertInfo> cert;
    // Present: this server publishes its games there.
    std::optional<publish::publishing::PublishingArgs> publishing;
    bool accept_publications = false;
    EndpointLimits limits{};
};

using SharedRouter = skarvelons::utils::RwLock<router::Router>;

// Whether a game counts a player from `peer` (of class `cls`) against its cap
// on clients per address block. Counted: the internet, and networks this
// machine is merely attached to (at a hosting provider a global /24 or /64
// holds other customers). Never counted: this machine, loopback and the
// private ranges (net::address::is_private), so the menus' hosted server, a
// LAN party and singleplayer are never limited by it.
inline bool counted_per_address(net::address::AddressClass cls, const asio::ip::address& peer) {
    using net::address::AddressClass;
    return cls == AddressClass::Global || (cls == AddressClass::LocalNetwork && !net::address::is_private(peer));
}

// The reason every connection is closed with when the endpoint closes.
inline constexpr std::string_view SHUTDOWN_REASON = "server shutting down";

class ServerEndpoint final : public console::ConsoleEndpoint, public std::enable_shared_from_this<ServerEndpoint> {
public:
    struct Private;
    ServerEndpoint(Private, quic::Endpoint quic, std::shared_ptr<const quic::TransportConfig> transport,
                   router::Router router, std::vector<net::address::InterfaceAddress> interfaces);
    ~ServerEndpoint() override;

    // Certificate, QUIC server configuration and endpoint on the bound
    // socket, rate limiter, router behind its lock, build information and
    // the machine's network interfaces. Errors: "failed loading certificate
    // info: ...", "cannot generate self-signed certificate: ...", "cannot
    // create server config: ...", "cannot create QUIC server endpoint: ...".
    // On an error the socket is closed and the router dropped (which ends its
    // games). Call from a task of the runtime the endpoint is to run on.
    static asio::awaitable<std::expected<std::shared_ptr<ServerEndpoint>, std::string>> try_new(
        EndpointArgs args, router::Router router, asio::ip::udp::socket socket);

    // Reads the chain (every certificate block, file order) and the first
    // private key of the two PEM files, on the blocking pool.
    static asio::awaitable<std::expected<quic::CertifiedKey, std::string>> load_cert_info(CertInfo cert);

    // Accepts connections until the endpoint is closed, one detached task
    // per connection; then waits for the connections to finish, at most 15 s.
    // Then writes the request log's last summary. The accepting runs on the
    // QUIC endpoint's strand, whatever executor awaits this.
    static asio::awaitable<void> run(std::shared_ptr<ServerEndpoint> self);

    // Stops publishing, drops every game server (which ends it) and closes
    // every connection with "server shutting down"; accepts no more. Does
    // not wait (the accept loop does). May block: call it from a thread that
    // may (the console's, or a handle's drop). A second call changes nothing.
    void close() override;

    // The intake of one connection: its request, the rate limit, the answer.
    static asio::awaitable<void> handle_incoming(std::shared_ptr<ServerEndpoint> self,
                                                 quic::Connection connection);

    // Answers one admitted request; consumes the response handle on every
    // path. The error text is for the caller's log.
    static asio::awaitable<std::expected<void, std::string>> respond_request(std::shared_ptr<ServerEndpoint> self,
                                                                             wire::klev::init::Request request,
                                                                             PendingResponse response,
                                                                             asio::ip::udp::endpoint peer);

    // The bound socket address (the real port after a bind to port 0).
    asio::ip::udp::endpoint local_address() const { return quic_.local_address(); }
    const std::vector<net::address::InterfaceAddress>& interfaces() const { return interfaces_; }
    net::address::AddressClass classify(const asio::ip::address& peer) const;
    // Tests stand in another view of where clients come from.
    void set_classifier(std::function<net::address::AddressClass(const asio::ip::address&)> classify);

    // What the console uses.
    SharedRouter& router() override { return router_; }
    const wire::info::Info& info() const override { return info_; }
    std::expected<quic::CertifiedKey, std::string> load_cert_info(const std::string& cert_path,
                                                                         const std::string& key_path) override;
    std::expected<void, std::string> set_certificate(const quic::CertifiedKey& cert) override;
    std::optional<console::PublishingStatus> publishing_status() override;
    std::optional<std::vector<console::PublishingServerStatus>> publication_status() override;

private:
    // run's loop, on the QUIC endpoint's strand.
    static asio::awaitable<void> accept_loop(std::shared_ptr<ServerEndpoint> self);
    static asio::awaitable<std::expected<void, std::string>> respond_play(std::shared_ptr<ServerEndpoint> self,
                                                                          wire::PlayRequest play,
                                                                          PendingResponse response,
                                                                          asio::ip::udp::endpoint peer);
    static asio::awaitable<std::expected<void, std::string>> respond_info_request(
        std::shared_ptr<ServerEndpoint> self, PendingResponse response);
    static asio::awaitable<std::expected<void, std::string>> respond_discover_request(
        std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::address peer);
    static asio::awaitable<std::expected<void, std::string>> respond_publish_request(
        std::shared_ptr<ServerEndpoint> self, wire::klev::init::PublishRequest request, PendingResponse response,
        asio::ip::udp::endpoint peer);
    // On a server that takes publications: reserve, connect back, subscribe,
    // then answer the Init.
    static asio::awaitable<std::expected<void, std::string>> respond_publish_init_request(
        std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::udp::endpoint peer,
        std::uint16_t return_port, std::optional<wire::hostname::Hostname> host, wire::klev::init::Key key);
    // On a server that publishes: check the key, then stream the game list
    // for as long as the subscriber reads.
    static asio::awaitable<std::expected<void, std::string>> respond_publish_subscribe_request(
        std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::udp::endpoint peer,
        wire::klev::init::Key key);

    // True when the rate limiter admits the request (Info always).
    bool admit(const wire::klev::init::Request& request, const asio::ip::udp::endpoint& client);

    quic::Endpoint quic_;
    std::shared_ptr<const quic::TransportConfig> transport_;
    std::chrono::milliseconds stream_hold_ = message_stream::networked::STREAM_HOLD_LIMIT;
    std::mutex limiter_mutex_;
    rate_limiter::RateLimiter limiter_;
    SharedRouter router_;
    wire::info::Info info_;
    std::vector<net::address::InterfaceAddress> interfaces_;
    std::function<net::address::AddressClass(const asio::ip::address&)> classify_override_;
    // The runtime the endpoint was made on (the console's waits run there).
    asio::any_io_executor executor_;
    // Address blocks (those counted per address, counted_per_address)
    // refused after their clients' removals (cool_down.hpp); read by the
    // clock of the endpoint's runtime. Shared with the game streams that
    // report them.
    std::shared_ptr<cool_down::CoolDowns> cool_downs_;
    // Summaries of the requests that anybody may send; read by the same
    // clock, closed when run() ends.
    std::shared_ptr<RequestLog> request_log_;
    std::optional<publish::publishing::PublishingServer> publishing_;
    std::unique_ptr<publish::publication::PublicationServer> publication_;
};

}  // namespace skarvelons::net::server::endpoint
