/*
 * Joins a game server over QUIC under one deadline. `attempt` connects, runs the Play handshake
 * through the networked client stream and hands the first message to `Client::build`.
 * `within_limit` races that attempt against a steady timer. `multiplayer` checks the endpoint and
 * spawns the race onto the endpoint's executor, then waits for the outcome.
 */
#include "net/client/multiplayer.hpp"

#include <asio/co_spawn.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <utility>

#include "net/message_stream/networked/client.hpp"
#include "net/quic/connect.hpp"

namespace skarvelons::net::client {

namespace {

asio::awaitable<std::expected<JoinedMatch, std::string>> attempt(quic::Endpoint endpoint, std::string host,
                                                                  std::uint16_t port, wire::PlayRequest request,
                                                                  bool sanity_checks) {
    // A connect failure ends the join with the connect error text passed on unchanged.
    auto connected = co_await quic::connect(endpoint, std::move(host), port, quic::TransportMode::Normal);
    if (!connected) co_return std::unexpected(connected.error());
    // The handshake yields both the first server message and the stream it arrived on; a handshake
    // or task error ends the join here.
    auto started = co_await message_stream::networked::ClientMessageStream::try_new(connected->connection,
                                                                                    connected->security,
                                                                                    std::move(request));
    if (!started) co_return std::unexpected(started.error());
    wire::message::Message first = std::move(started->first);
    wire::BoxedMessageStream stream = std::move(started->stream);
    // Errors from `Client::build`, such as a first message that is not InitWorld, pass through as
    // they are.
    co_return Client::build(std::move(first), std::move(stream), sanity_checks);
}

// Races the attempt against the limit; runs on the endpoint's strand so
// that the loser is cancelled where it runs.
asio::awaitable<std::expected<JoinedMatch, std::string>> within_limit(quic::Endpoint endpoint, std::string host,
                                                                       std::uint16_t port, wire::PlayRequest request,
                                                                       bool sanity_checks,
                                                                       std::chrono::milliseconds limit) {
    using namespace asio::experimental::awaitable_operators;
    // The timer starts counting when it is constructed, so one limit covers connecting, the
    // handshake and the first message together.
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    // The `||` operator completes with whichever side finishes first and cancels the other, so an
    // attempt that fails quickly still wins the race and its own error is returned.
    auto raced = co_await (attempt(endpoint, std::move(host), port, std::move(request), sanity_checks) ||
                           timer.async_wait(asio::use_awaitable));
    // Index 1 is the timer. With the 10 second default, a server that accepts but never sends a
    // first message ends here.
    if (raced.index() == 1) co_return std::unexpected(std::string(CONNECTION_TIMED_OUT));
    co_return std::move(std::get<0>(raced));
}

}  // namespace

asio::awaitable<std::expected<JoinedMatch, std::string>> multiplayer(
    std::expected<quic::Endpoint, std::string> endpoint, std::string host, std::uint16_t port,
    wire::PlayRequest request, bool sanity_checks, std::chrono::milliseconds limit) {
    // Without an endpoint there is no attempt: the text of why it could not be made becomes the
    // error.
    if (!endpoint) co_return std::unexpected(endpoint.error());
    auto strand = endpoint->executor();
    // The race runs on the endpoint's executor rather than the caller's, so cancelling the losing
    // attempt happens on the same executor as its connection work.
    auto joined = co_await asio::co_spawn(
        strand, within_limit(*endpoint, std::move(host), port, std::move(request), sanity_checks, limit),
        asio::use_awaitable);
    co_return joined;
}

}  // namespace skarvelons::net::client
