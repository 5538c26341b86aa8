/*
 * Fetches a server's Info record over a fresh QUIC connection. request makes a client endpoint on
 * the calling coroutine's executor and hands it to ask, which connects, opens a klev stream with
 * the Info init request, and reads one framed Info answer of at most MAX_ANSWER_BYTES. Errors of
 * every step become their text.
 */
#include "net/info/request/request.hpp"

#include <asio/this_coro.hpp>

#include <utility>

#include "net/klev/conn/conn.hpp"
#include "net/quic/connect.hpp"
#include "net/quic/endpoint.hpp"

namespace skarvelons::net::info::request {

namespace quic = skarvelons::net::quic;
namespace conn = skarvelons::net::klev::conn;

namespace {

asio::awaitable<std::expected<wire::info::Info, std::string>> ask(const quic::Endpoint& endpoint, std::string host,
                                                      std::uint16_t port) {
    auto connected = co_await quic::connect(endpoint, std::move(host), port, quic::TransportMode::Normal);
    if (!connected) co_return std::unexpected(connected.error());
    // Declared outside the block so it outlives the stream whose send half is dropped at the
    // closing brace.
    conn::Receiver receiver;
    {
        // Only the receive half is kept: dropping the send half finishes it,
        // the receive half keeps the connection open.
        auto stream = co_await conn::client_send(conn::ConnectionHandle(std::move(connected->connection)),
                                                 wire::klev::init::request::Info{});
        if (!stream) co_return std::unexpected(stream.error().to_string());
        receiver = std::move(stream->receiver);
    }
    // A larger answer is refused by the frame limit rather than read.
    auto info = co_await receiver.recv<wire::info::Info>(MAX_ANSWER_BYTES);
    if (!info) co_return std::unexpected(info.error().to_string());
    co_return std::move(*info);
}

}  // namespace

asio::awaitable<std::expected<wire::info::Info, std::string>> request(std::string host, std::uint16_t port) {
    auto endpoint = quic::client_endpoint(co_await asio::this_coro::executor);
    if (!endpoint) co_return std::unexpected(endpoint.error());
    co_return co_await ask(*endpoint, std::move(host), port);
}

}  // namespace skarvelons::net::info::request
