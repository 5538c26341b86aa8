/*
 * Turns the two ways of joining into the match state's payload. The in-process client is wrapped
 * at once, while the server join is awaited and its error text passed through unchanged.
 */
#include "client/shell/play_connection.hpp"

#include <utility>

#include "net/client/client.hpp"
#include "net/client/multiplayer.hpp"

namespace skarvelons::client::shell {

std::expected<Payload, std::string> connect_singleplayer(wire::PlayRequest request, bool sanity_checks) {
    return Payload::of(net::client::Client::singleplayer(std::move(request), sanity_checks));
}

asio::awaitable<std::expected<Payload, std::string>> connect_multiplayer(
    std::string host, std::uint16_t port, wire::PlayRequest request,
    std::expected<net::quic::Endpoint, std::string> endpoint, bool sanity_checks) {
    // The endpoint may already be an error. It is handed on as is, so a failed endpoint shows up
    // as this join's failure.
    auto joining =
        net::client::multiplayer(std::move(endpoint), std::move(host), port, std::move(request), sanity_checks);
    std::expected<net::client::JoinedMatch, std::string> joined = co_await std::move(joining);
    if (!joined) co_return std::unexpected(joined.error());
    co_return Payload::of(std::move(*joined));
}

}  // namespace skarvelons::client::shell
