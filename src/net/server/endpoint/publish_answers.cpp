// The answers to Publish requests: Init on a server that takes publications,
// Subscribe on a server that publishes.

#include "net/server/endpoint/endpoint.hpp"

#include <variant>

#include "net/server/endpoint/publish/stream.hpp"

namespace skarvelons::net::server::endpoint {

// Only the Init alternative is tested for; any other request is read as Subscribe and answered
// with just its key.
asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_publish_request(
    std::shared_ptr<ServerEndpoint> self, wire::klev::init::PublishRequest request, PendingResponse response,
    asio::ip::udp::endpoint peer) {
    if (auto* init = std::get_if<wire::klev::init::publish::Init>(&request)) {
        co_return co_await respond_publish_init_request(std::move(self), std::move(response), peer,
                                                        init->return_port, std::move(init->host), init->key);
    }
    const wire::klev::init::Key key = std::get<wire::klev::init::publish::Subscribe>(request).key;
    co_return co_await respond_publish_subscribe_request(std::move(self), std::move(response), peer, key);
}

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_publish_init_request(
    std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::udp::endpoint peer,
    std::uint16_t return_port, std::optional<wire::hostname::Hostname> host, wire::klev::init::Key key) {
    using Result = std::expected<void, std::string>;
    // A server without a publication_ object takes no publications: the peer gets an understood
    // refusal, and the call still returns success, so the caller logs no failure.
    if (!self->publication_) {
        co_await std::move(response).understood("publish-init requests disabled");
        co_return Result{};
    }
    // A return port equal to the port the request came from is refused in the same way, as an
    // understood answer that is not an error for the caller.
    if (return_port == peer.port()) {
        co_await std::move(response).understood("invalid return port");
        co_return Result{};
    }
    // The peer's address is canonical already; an IPv6 one loses its scope.
    asio::ip::address ip = peer.address();
    // Rebuilding an IPv6 address from its 16 bytes drops its scope id, so the endpoint to return
    // to holds only the bare address and return_port.
    if (ip.is_v6()) ip = asio::ip::address_v6(ip.to_v6().to_bytes());
    const asio::ip::udp::endpoint back(ip, return_port);

    // On refusal the peer is told the error's text, while the caller gets its detail after a
    // "failed responding to publish-init: " prefix.
    auto accepted = co_await self->publication_->respond_publish_init(back, std::move(host), key, self->quic_);
    if (!accepted) {
        std::string text(accepted.error().text());
        co_await std::move(response).understood(std::move(text));
        co_return Result(std::unexpect, "failed responding to publish-init: " + accepted.error().detail);
    }
    // Nothing follows the success answer, so the sender is flushed at once; either step failing
    // returns its error as text.
    auto parts = co_await std::move(response).success_unflushed();
    if (!parts) co_return Result(std::unexpect, parts.error().to_string());
    auto flushed = co_await parts->sender.flush();
    if (!flushed) co_return Result(std::unexpect, flushed.error().to_string());
    co_return Result{};
}

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_publish_subscribe_request(
    std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::udp::endpoint peer,
    wire::klev::init::Key key) {
    using Result = std::expected<void, std::string>;
    if (!self->publishing_) {
        co_await std::move(response).understood("publish-subscribe requests disabled");
        co_return Result{};
    }
    // A refused subscription is answered with the refusal's text and counts as success for the
    // caller.
    auto checked = co_await self->publishing_->check_subscribe(key);
    if (!checked) {
        std::string text(publish::publishing::to_string(checked.error()));
        co_await std::move(response).understood(std::move(text));
        co_return Result{};
    }
    // Held while the subscription is served; its drop starts a new publication.
    publish::publishing::Subscriber subscriber = std::move(*checked);
    auto parts = co_await std::move(response).success_unflushed();
    if (!parts) co_return Result(std::unexpect, parts.error().to_string());
    // The publication's connection, kept for as long as it is served.
    parts->connection.connection().mark_in_use();
    { auto unused = std::move(parts->receiver); }
    const auto subscriber_class = self->classify(peer.address());
    // The stream's result is the call's result, and subscriber stays alive until run_stream
    // returns, so the subscription lasts exactly as long as the stream.
    auto streamed = co_await publish::run_stream(std::move(parts->sender), subscriber_class, self->router_);
    co_return streamed;
}

}  // namespace skarvelons::net::server::endpoint
