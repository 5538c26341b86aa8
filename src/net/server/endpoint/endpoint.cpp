/*
 * Builds and runs the server's single QUIC listener. try_new loads or generates a certificate and
 * derives the transport settings. It then creates the endpoint and sets the state bound to the
 * current executor: cool-downs, request log, and the publishing and publication servers. run
 * accepts connections on the QUIC strand, spawns one task per connection, waits for the
 * connections to go idle, then closes the request log. The console reaches the endpoint from its
 * own blocking thread: to swap certificates, to ask publishing status with a bounded wait, and to
 * copy publication status under the map's mutex.
 */
#include "net/server/endpoint/endpoint.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>

#include "log/log.hpp"
#include "net/quic/transport.hpp"
#include "net/quic/wait_idle.hpp"
#include "net/runtime/blocking.hpp"

namespace skarvelons::net::server::endpoint {

namespace quic = net::quic;

// Complete only in this file, so the tag, and with it the public constructor, can be used only
// here, by try_new.
struct ServerEndpoint::Private {};

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::endpoint";

// Publishing servers keep their connection alive; servers that take
// publications wait longer before idling out a quiet publisher.
quic::TransportMode transport_mode(const EndpointArgs& args) {
    // Publishing is checked first, so a server that both publishes and accepts publications gets
    // KeepAlive.
    if (args.publishing) return quic::TransportMode::KeepAlive;
    if (args.accept_publications) return quic::TransportMode::LongIdle;
    return quic::TransportMode::Normal;
}

// A client opens exactly one stream of its own (the request's); the second
// stream of a game connection is opened by the server.
std::shared_ptr<const quic::TransportConfig> server_transport(quic::TransportMode mode, std::uint64_t send_ahead) {
    // Copies the mode's shared defaults before changing them, so other users of
    // transport_config(mode) keep the unmodified values.
    auto transport = std::make_shared<quic::TransportConfig>(*quic::transport_config(mode));
    transport->max_streams_bidi = 1;
    transport->send_ahead = send_ahead;
    return transport;
}

}  // namespace

// info_ describes the running build. The executor, clock-bound members and publishing servers are
// set by try_new after construction.
ServerEndpoint::ServerEndpoint(Private, quic::Endpoint quic, std::shared_ptr<const quic::TransportConfig> transport,
                               router::Router router, std::vector<net::address::InterfaceAddress> interfaces)
    : quic_(std::move(quic)), transport_(std::move(transport)), router_(std::move(router)),
      info_(wire::info::Info::this_build()), interfaces_(std::move(interfaces)) {}

ServerEndpoint::~ServerEndpoint() = default;

asio::awaitable<std::expected<std::shared_ptr<ServerEndpoint>, std::string>> ServerEndpoint::try_new(
    EndpointArgs args, router::Router router, asio::ip::udp::socket socket) {
    using Result = std::expected<std::shared_ptr<ServerEndpoint>, std::string>;
    quic::CertifiedKey cert;
    if (args.cert) {
        auto load = load_cert_info(*args.cert);
        auto loaded = co_await std::move(load);
        if (!loaded) co_return Result(std::unexpect, "failed loading certificate info: " + loaded.error());
        cert = std::move(*loaded);
    } else {
        auto generated = quic::generate_self_signed("localhost");
        if (!generated) {
            co_return Result(std::unexpect, "cannot generate self-signed certificate: " + generated.error());
        }
        cert = std::move(*generated);
    }

    // The same transport object goes into the server config and into transport_, so
    // set_certificate later builds configs with identical settings.
    auto transport = server_transport(transport_mode(args), args.limits.send_ahead);
    auto config = quic::ServerConfig::create(cert, transport);
    if (!config) co_return Result(std::unexpect, config.error());

    auto quic_endpoint = quic::Endpoint::server(std::move(socket), std::move(*config), args.limits.accept);
    if (!quic_endpoint) co_return Result(std::unexpect, quic_endpoint.error());

    auto interfaces = net::address::read_interfaces();
    auto endpoint = std::make_shared<ServerEndpoint>(Private{}, std::move(*quic_endpoint), std::move(transport),
                                                     std::move(router), std::move(interfaces));
    // The coroutine's own executor becomes executor_. The cool-down clock, the request log and
    // both publishing servers are bound to it, which is why try_new must run on the endpoint's
    // runtime.
    endpoint->executor_ = co_await asio::this_coro::executor;
    endpoint->cool_downs_ = std::make_shared<cool_down::CoolDowns>(
        [clock = net::runtime::clock::Clock::of(endpoint->executor_)] { return clock->now(); });
    endpoint->stream_hold_ = args.limits.stream_hold;
    endpoint->request_log_ = std::make_shared<RequestLog>(endpoint->executor_, args.limits.request_log);
    if (args.publishing) {
        endpoint->publishing_.emplace(
            publish::publishing::PublishingServer::start(endpoint->executor_, std::move(*args.publishing)));
    }
    if (args.accept_publications) endpoint->publication_ = publish::publication::PublicationServer::start(endpoint->executor_);
    co_return endpoint;
}

asio::awaitable<std::expected<quic::CertifiedKey, std::string>> ServerEndpoint::load_cert_info(CertInfo cert) {
    using Result = std::expected<quic::CertifiedKey, std::string>;
    auto job = skarvelons::net::runtime::blocking::run(
        [cert] { return quic::load_cert_files(cert.cert_path, cert.key_path); });
    std::optional<Result> loaded = co_await std::move(job);
    // Only a failure of the pool itself leaves no result.
    if (!loaded) co_return Result(std::unexpect, "failed loading certificate chain at \"" + cert.cert_path + "\"");
    co_return std::move(*loaded);
}

// The console's synchronous overload: it reads the files on the calling thread and passes the
// loader's own error text through unchanged.
std::expected<quic::CertifiedKey, std::string> ServerEndpoint::load_cert_info(const std::string& cert_path,
                                                                             const std::string& key_path) {
    return quic::load_cert_files(cert_path, key_path);
}

std::expected<void, std::string> ServerEndpoint::set_certificate(const quic::CertifiedKey& cert) {
    // New connections keep the endpoint's transport settings.
    auto config = quic::ServerConfig::create(cert, transport_);
    if (!config) return std::unexpected(config.error());
    // Applies to connections made from now on.
    quic_.set_server_config(std::move(*config));
    return {};
}

std::optional<console::PublishingStatus> ServerEndpoint::publishing_status() {
    if (!publishing_) return std::nullopt;
    // The console's thread may block; an answer that does not come counts as none.
    auto answer = asio::co_spawn(executor_, publishing_->status(), asio::use_future);
    if (answer.wait_for(std::chrono::seconds(5)) != std::future_status::ready) return std::nullopt;
    auto status = answer.get();
    // A status call that itself failed also yields none, just like a timeout.
    if (!status) return std::nullopt;
    console::PublishingStatus out{.address = status->address, .hostname = std::nullopt, .connected = status->subscribed};
    if (status->hostname) out.hostname = std::string(status->hostname->view());
    return out;
}

std::optional<std::vector<console::PublishingServerStatus>> ServerEndpoint::publication_status() {
    if (!publication_) return std::nullopt;
    std::vector<console::PublishingServerStatus> out;
    // Copies each publishing server's address, hostname and game count while the map's mutex is
    // held, so the answer is a consistent snapshot.
    std::lock_guard lock(publication_->map()->mutex);
    for (const auto& [addr, server] : publication_->map()->map.servers) {
        console::PublishingServerStatus status{.address = addr.address(), .hostname = std::nullopt,
                                               .game_servers = server.game_servers.size()};
        if (server.hostname) status.hostname = std::string(server.hostname->view());
        out.push_back(std::move(status));
    }
    return out;
}

asio::awaitable<void> ServerEndpoint::run(std::shared_ptr<ServerEndpoint> self) {
    // On the QUIC endpoint's own strand taking a connection is a pop of its
    // queue. From another executor each accept was a round trip through the
    // strand's queue and back: under a crowd's handshakes that took in a few
    // dozen connections a second, and a player's connection waited behind all
    // that had finished their handshakes before it, seconds in all.
    const asio::any_io_executor strand = self->quic_.executor();
    auto accepting = asio::co_spawn(strand, accept_loop(self), asio::use_awaitable);
    co_await std::move(accepting);
    // Runs only after the accept loop has ended with the endpoint's close. The request log's final
    // summary is written after the connections drain.
    co_await net::quic::wait_idle_timeout(self->quic_);
    self->request_log_->close();
}

asio::awaitable<void> ServerEndpoint::accept_loop(std::shared_ptr<ServerEndpoint> self) {
    for (;;) {
        std::optional<quic::Connection> connection = co_await self->quic_.accept();
        // An empty result means the QUIC endpoint was closed and will give no more connections.
        if (!connection) break;
        auto executor = connection->executor();
        // Each connection's task is detached on the connection's own executor, so handling a
        // request never delays the next accept.
        asio::co_spawn(executor, handle_incoming(self, std::move(*connection)), asio::detached);
    }
}

void ServerEndpoint::close() {
    // The order matters. Publishing stops first and may block. Clearing the router then drops
    // every game server. Only then are all connections closed with SHUTDOWN_REASON.
    if (publishing_) publishing_->stop_blocking();
    router_.write()->clear();
    quic_.close(0, SHUTDOWN_REASON);
}

net::address::AddressClass ServerEndpoint::classify(const asio::ip::address& peer) const {
    // An installed classifier replaces the interface-based classification entirely.
    if (classify_override_) return classify_override_(peer);
    return net::address::classify(interfaces_, peer);
}

void ServerEndpoint::set_classifier(std::function<net::address::AddressClass(const asio::ip::address&)> classify) {
    classify_override_ = std::move(classify);
}

bool ServerEndpoint::admit(const wire::klev::init::Request& request, const asio::ip::udp::endpoint& client) {
    using rate_limiter::RequestClass;
    std::optional<RequestClass> cls;
    switch (wire::klev::init::kind_of(request)) {
        case wire::klev::init::RequestKind::Play: cls = RequestClass::Play; break;
        case wire::klev::init::RequestKind::Discover: cls = RequestClass::Discover; break;
        case wire::klev::init::RequestKind::Publish: cls = RequestClass::Publish; break;
        // Info maps to no class, so it is admitted without touching the limiter.
        case wire::klev::init::RequestKind::Info: break;
    }
    std::lock_guard lock(limiter_mutex_);
    if (!cls) return true;
    // Keyed by the client's IP block, so every client in one block draws on a shared allowance for
    // each request class.
    return limiter_.allow(ip_block::IpBlock::from(client), *cls);
}

}  // namespace skarvelons::net::server::endpoint
