/*
 * Opens a fresh QUIC connection from the one endpoint made in the constructor for each request,
 * sends one handshake request and returns the connection with its stream. info and discover then
 * read a single typed record from that stream. Every blocking call goes through run, which spawns
 * the coroutine on the client's runtime and waits on its future. Each failure along the way is
 * turned into error text.
 */
#include "support/klev_client.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <stdexcept>
#include <thread>

#include "net/quic/tls.hpp"
#include "net/socket/udp.hpp"

namespace skarvelons::test {

namespace quic = net::quic;
namespace klev = wire::klev;

namespace {

// Each step's failure becomes error text: the TLS config error, the connect error with a prefix,
// or the handshake error's to_string.
asio::awaitable<std::expected<KlevClient::Joined, std::string>> exchange(quic::Endpoint endpoint,
                                                                          asio::ip::udp::endpoint server,
                                                                          klev::init::Request request) {
    using Result = std::expected<KlevClient::Joined, std::string>;
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return Result(std::unexpect, config.error());
    auto connection = co_await endpoint.connect(server, *config, "localhost");
    if (!connection) co_return Result(std::unexpect, "failed connecting: " + connection.error().text);
    net::klev::conn::ConnectionHandle handle(*connection);
    auto stream = co_await net::klev::conn::client_send(handle, std::move(request));
    if (!stream) co_return Result(std::unexpect, stream.error().to_string());
    co_return KlevClient::Joined{*connection, std::move(*stream)};
}

}  // namespace

KlevClient::KlevClient(std::optional<asio::ip::udp::endpoint> local) {
    // Without a local endpoint it binds [::] on an ephemeral port; it throws if the socket or the
    // endpoint cannot be made.
    auto bind = local.value_or(asio::ip::udp::endpoint(asio::ip::address_v6::any(), 0));
    auto socket = net::socket::udp::create(runtime_.executor(), bind);
    if (!socket) throw std::runtime_error("cannot bind the test client: " + socket.error().message());
    auto endpoint = quic::Endpoint::client(std::move(*socket));
    if (!endpoint) throw std::runtime_error(endpoint.error());
    endpoint_ = std::move(*endpoint);
}

KlevClient::~KlevClient() {
    // Closes the endpoint before shutting down the runtime its tasks run on.
    endpoint_.close(0, "");
    runtime_.shutdown();
}

std::expected<KlevClient::Joined, std::string> KlevClient::request(const asio::ip::udp::endpoint& server,
                                                                   klev::init::Request request) {
    return run(exchange(endpoint_, server, std::move(request)));
}

std::expected<wire::info::Info, std::string> KlevClient::info(const asio::ip::udp::endpoint& server) {
    auto joined = request(server, klev::init::request::Info{});
    if (!joined) return std::unexpected(joined.error());
    // The coroutine refers to joined by reference, and run waits for it to finish before joined
    // goes out of scope.
    auto record = run([&]() -> asio::awaitable<std::expected<wire::info::Info, klev::Error>> {
        // Reads one Info record of at most 65536 bytes from the handshake stream.
        co_return co_await joined->stream.receiver.recv<wire::info::Info>(65536);
    }());
    if (!record) return std::unexpected(record.error().to_string());
    return std::move(*record);
}

std::expected<net::discovery::DiscoveryMessage, std::string> KlevClient::discover(
    const asio::ip::udp::endpoint& server) {
    auto joined = request(server, klev::init::request::Discover{});
    if (!joined) return std::unexpected(joined.error());
    auto message = run([&]() -> asio::awaitable<std::expected<net::discovery::DiscoveryMessage, klev::Error>> {
        co_return co_await joined->stream.receiver.recv<net::discovery::DiscoveryMessage>(
            net::discovery::MAX_ANSWER_BYTES);
    }());
    if (!message) return std::unexpected(message.error().to_string());
    return std::move(*message);
}

std::expected<KlevClient::Joined, std::string> KlevClient::play(const asio::ip::udp::endpoint& server,
                                                                std::string game_id, bool spectate) {
    klev::init::PlayRequest play;
    play.game_id = std::move(game_id);
    play.spectate = spectate;
    return request(server, klev::init::request::Play{std::move(play)});
}

std::optional<quic::CloseReason> KlevClient::wait_closed(const quic::Connection& connection,
                                                         std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Polls every 5 ms. A last check after the deadline catches a close in the final interval, and
    // with a zero timeout it is the only check.
    while (std::chrono::steady_clock::now() < deadline) {
        if (auto reason = connection.close_reason()) return reason;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return connection.close_reason();
}

}  // namespace skarvelons::test
