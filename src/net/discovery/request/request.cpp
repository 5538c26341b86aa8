/*
 * Runs one Discover exchange: connect by host name or by socket address on the shared endpoint,
 * send the Discover subrequest, and read one DiscoveryMessage. The two job functions wrap this for
 * background use, turning a missing endpoint into the error they end with.
 */
#include "net/discovery/request/request.hpp"

#include <utility>

#include "net/quic/connect.hpp"

namespace skarvelons::net::discovery {

namespace quic = skarvelons::net::quic;
namespace conn = skarvelons::net::klev::conn;

asio::awaitable<std::expected<DiscoveryMessage, std::string>> request(quic::Endpoint endpoint, std::string host,
                                                                      std::uint16_t port) {
    auto connected = co_await quic::connect(endpoint, std::move(host), port, quic::TransportMode::Normal);
    // Only connect errors get the "cannot connect to server: " prefix; errors from the exchange in
    // request_common come back as their own text.
    if (!connected) co_return std::unexpected("cannot connect to server: " + connected.error());
    co_return co_await request_common(conn::ConnectionHandle(std::move(connected->connection)));
}

asio::awaitable<std::expected<DiscoveryMessage, std::string>> request_with_socket_addr(
    quic::Endpoint endpoint, asio::ip::udp::endpoint address) {
    auto connected = co_await quic::connect_to_addr(endpoint, address, quic::TransportMode::Normal);
    if (!connected) co_return std::unexpected("cannot connect to server: " + connected.error());
    // The result of connect_to_addr is the connection itself, while the host-name connect holds it
    // as a member.
    co_return co_await request_common(conn::ConnectionHandle(std::move(*connected)));
}

asio::awaitable<std::expected<DiscoveryMessage, std::string>> request_common(conn::ConnectionHandle handle) {
    conn::Receiver receiver;
    {
        // The send half is dropped (and so finished); the receive half keeps
        // the connection open.
        auto stream = co_await conn::client_send(std::move(handle), wire::klev::init::request::Discover{});
        if (!stream) co_return std::unexpected(stream.error().to_string());
        receiver = std::move(stream->receiver);
    }
    // The answer read is capped at MAX_ANSWER_BYTES (1000000), a value that fits the u32 the cast
    // produces.
    auto message = co_await receiver.recv<DiscoveryMessage>(static_cast<std::uint32_t>(MAX_ANSWER_BYTES));
    if (!message) co_return std::unexpected(message.error().to_string());
    co_return std::move(*message);
}

asio::awaitable<std::expected<std::pair<std::string, DiscoveryMessage>, std::string>> online_job(
    std::expected<quic::Endpoint, std::string> endpoint, std::string host, std::uint16_t port) {
    if (!endpoint) co_return std::unexpected(endpoint.error());
    // host is passed as a copy because it is returned alongside the answer afterwards.
    auto message = co_await request(*endpoint, host, port);
    if (!message) co_return std::unexpected(message.error());
    co_return std::pair{std::move(host), std::move(*message)};
}

asio::awaitable<std::expected<DiscoveryMessage, std::string>> lan_job(std::expected<quic::Endpoint, std::string> endpoint,
                                                                      asio::ip::udp::endpoint address) {
    if (!endpoint) co_return std::unexpected(endpoint.error());
    co_return co_await request_with_socket_addr(*endpoint, address);
}

}  // namespace skarvelons::net::discovery
