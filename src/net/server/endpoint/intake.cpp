// The intake of one connection: its one handshake request, read and checked
// by the protocol layer, then the rate limit, then the answer.

#include "net/server/endpoint/endpoint.hpp"

#include "log/log.hpp"
#include "net/address/addr_text.hpp"
#include "net/server/endpoint/ip_block.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>

namespace skarvelons::net::server::endpoint {

namespace {
constexpr std::string_view log_target = "skarvelons::net::server::endpoint";
}

asio::awaitable<std::expected<PendingResponse::Parts, wire::klev::Error>> PendingResponse::success_unflushed() && {
    log::log(level_, log_target, "sending success response, addr = {}", client_);
    auto written = co_await response_.send_unflushed(wire::klev::init::RawResponse::success(response_.index()));
    if (!written) co_return std::unexpected(written.error());
    co_return Parts{std::move(response_).into_sender(), std::move(receiver_), std::move(connection_)};
}

asio::awaitable<void> PendingResponse::understood(std::string message) && {
    log::log(level_, log_target, "sending understood response, addr = {}: {}", client_, message);
    // Whether the client still listens does not matter to anybody here.
    (void)co_await response_.understood(std::move(message));
}

asio::awaitable<void> ServerEndpoint::handle_incoming(std::shared_ptr<ServerEndpoint> self,
                                                      net::quic::Connection connection) {
    // IPv4 peers of the dual-stack socket arrive IPv4-mapped: every log line,
    // the limiter and the answers use the plain IPv4 form.
    const asio::ip::udp::endpoint client = canonical_endpoint(connection.remote_address());

    klev::conn::ConnectionHandle handle(connection);
    // The request deadline runs from the completed handshake: a peer that
    // never opens its stream does not keep the connection either.
    const auto deadline = std::chrono::steady_clock::now() + klev::conn::REQUEST_DEADLINE;
    auto expired = std::make_shared<std::atomic<bool>>(false);
    asio::steady_timer timer(co_await asio::this_coro::executor, klev::conn::REQUEST_DEADLINE);
    timer.async_wait([connection, expired](const std::error_code& ec) {
        if (ec) return;
        *expired = true;
        connection.close(0, "request timed out");
    });
    auto stream = co_await handle.accept_stream();
    timer.cancel();
    if (!stream) {
        const auto level = self->request_log_->note(RequestLog::Kind::NoRequest);
        log::log(level, log_target, "failed receiving request, addr = {}, response not sent: {}", client,
                 *expired ? std::string("request timed out") : stream.error().to_string());
        co_return;
    }
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    auto received = co_await klev::conn::server_recv(stream->receiver, std::move(stream->sender),
                                                     std::max(left, std::chrono::milliseconds(1)));
    if (!received) {
        const wire::klev::Error& e = received.error();
        const auto level = self->request_log_->note(RequestLog::Kind::NoRequest);
        if (e.kind() == wire::klev::Error::Kind::Response) {
            log::log(level, log_target, "failed receiving request, addr = {}, response = {}", client,
                     e.text().value_or(""));
        } else {
            log::log(level, log_target, "failed receiving request, addr = {}, response not sent: {}", client,
                     e.to_string());
        }
        co_return;
    }
    const bool admitted = self->admit(received->request, client);
    // Anybody may send Info and Discover requests as fast as they like, and
    // have any request refused by the rate limiter as fast: past the first
    // few a second their lines are summed up. The lines of Play and Publish
    // requests let in stay at info level.
    log::Level level = log::Level::Info;
    if (!admitted) {
        level = self->request_log_->note(RequestLog::Kind::RateLimited);
    } else {
        switch (wire::klev::init::kind_of(received->request)) {
            case wire::klev::init::RequestKind::Info: level = self->request_log_->note(RequestLog::Kind::Info); break;
            case wire::klev::init::RequestKind::Discover:
                level = self->request_log_->note(RequestLog::Kind::Discover);
                break;
            case wire::klev::init::RequestKind::Play:
            case wire::klev::init::RequestKind::Publish: break;
        }
    }
    log::log(level, log_target, "received request, addr = {}, request = {}", client,
             wire::klev::init::debug_string(received->request));
    // No longer among its block's few connections without a request. Only a
    // game's client or a publication is ever taken on (respond_play,
    // respond_publish_subscribe_request): a connection that an answer ends
    // stays replaceable at the cap until it has ended.
    connection.mark_requested();

    PendingResponse response(std::move(received->response), std::move(stream->receiver), std::move(handle), client);
    response.log_at(level);
    if (!admitted) {
        log::log(level, log_target, "rate limited, addr = {}", client);
        co_await std::move(response).understood("rate limited");
        co_return;
    }
    auto answered = co_await respond_request(self, std::move(received->request), std::move(response), client);
    if (!answered) log::log(level, log_target, "failed responding to request, addr = {}: {}", client, answered.error());
}

}  // namespace skarvelons::net::server::endpoint
