// The answers to admitted requests: Play is routed to a game server and the
// connection handed over to it; Info and Discover are answered here.

#include "net/server/endpoint/endpoint.hpp"

#include <variant>

#include "log/log.hpp"
#include "net/address/addr_text.hpp"
#include "net/address/block.hpp"
#include "net/discovery/discovery.hpp"
#include "net/discovery/listing.hpp"
#include "net/message_stream/networked/server.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::net::server::endpoint {

using message_stream::networked::GAME_SERVER_STOPPED;

namespace {

// A Play connection on its way to a game server: taken on (never replaced
// at the cap on connections) once the game accepts it as a player or a
// spectator, not before. A connection that the game rejects, or that waits
// for its decision, is no more than any other connection with a request.
class TakenOnWhenAccepted final : public wire::connection_listener::IncomingConnection {
public:
    TakenOnWhenAccepted(wire::connection_listener::BoxedIncoming inner, quic::Connection connection)
        : inner_(std::move(inner)), connection_(std::move(connection)) {}

    wire::BoxedMessageStream accept(wire::connection_listener::BoxedIncoming self) override {
        const quic::Connection connection = std::move(connection_);
        auto inner = std::move(inner_);
        self.reset();
        connection.mark_in_use();
        return wire::connection_listener::accept(std::move(inner));
    }
    void reject(wire::connection_listener::BoxedIncoming self, std::string reason) override {
        auto inner = std::move(inner_);
        self.reset();
        wire::connection_listener::reject(std::move(inner), std::move(reason));
    }
    std::string source() const override { return inner_->source(); }
    std::optional<std::string> address_block() const override { return inner_->address_block(); }

private:
    wire::connection_listener::BoxedIncoming inner_;
    quic::Connection connection_;
};

}  // namespace

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_request(std::shared_ptr<ServerEndpoint> self,
                                                                                  wire::klev::init::Request request,
                                                                                  PendingResponse response,
                                                                                  asio::ip::udp::endpoint peer) {
    if (auto* play = std::get_if<wire::klev::init::request::Play>(&request)) {
        co_return co_await respond_play(std::move(self), std::move(play->play), std::move(response), peer);
    }
    if (std::holds_alternative<wire::klev::init::request::Info>(request)) {
        co_return co_await respond_info_request(std::move(self), std::move(response));
    }
    if (std::holds_alternative<wire::klev::init::request::Discover>(request)) {
        co_return co_await respond_discover_request(std::move(self), std::move(response), peer.address());
    }
    auto publish = std::move(std::get<wire::klev::init::request::Publish>(request).publish);
    co_return co_await respond_publish_request(std::move(self), std::move(publish), std::move(response), peer);
}

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_play(std::shared_ptr<ServerEndpoint> self,
                                                                               wire::PlayRequest play,
                                                                               PendingResponse response,
                                                                               asio::ip::udp::endpoint peer) {
    using Result = std::expected<void, std::string>;
    std::expected<router::ConnectionSender, std::string> routed = std::unexpected(std::string());
    const auto cls = self->classify(peer.address());
    // Clients counted by their address block, for each game's cap, are
    // refused by it while it cools down.
    std::optional<net::address::Block> block;
    if (counted_per_address(cls, peer.address())) block = net::address::Block::of(peer.address());
    if (block) {
        if (auto refusal = self->cool_downs_->refusal(*block)) {
            co_await std::move(response).understood(*refusal);
            co_return Result(std::unexpect, std::move(*refusal));
        }
    }
    {
        auto router = self->router_.read();
        routed = router->route_play(play.game_id, cls);
    }
    if (!routed) {
        co_await std::move(response).understood(routed.error());
        co_return Result(std::unexpect, routed.error());
    }
    // Hand-over: the connection's tasks start before the game server sees
    // it; the handshake answer is written once the game server decides.
    auto parts = std::move(response).into_unanswered();
    auto connection = parts.connection.connection();
    auto incoming = co_await message_stream::networked::IncomingServerMessageStream::try_new(
        connection, peer, std::move(parts.receiver), std::move(parts.response), self->stream_hold_);
    if (!incoming) co_return Result(std::unexpect, std::move(incoming.error()));
    if (block) {
        (*incoming)->set_address_block(
            block->to_string(),
            [cool_downs = self->cool_downs_, b = *block](const wire::Removal& why) { cool_downs->removed(b, why); });
    }
    wire::connection_listener::Incoming pair{
        .connection = std::make_unique<TakenOnWhenAccepted>(std::move(*incoming), std::move(connection)),
        .request = std::move(play)};
    // A game server that has stopped drops the connection undecided, which
    // answers the client with "game server stopped".
    if (!co_await routed->send(std::move(pair))) co_return Result(std::unexpect, std::string(GAME_SERVER_STOPPED));
    co_return Result{};
}

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_info_request(
    std::shared_ptr<ServerEndpoint> self, PendingResponse response) {
    using Result = std::expected<void, std::string>;
    auto parts = co_await std::move(response).success_unflushed();
    if (!parts) co_return Result(std::unexpect, parts.error().to_string());
    auto sent = co_await parts->sender.send(self->info_);
    if (!sent) co_return Result(std::unexpect, sent.error().to_string());
    co_return Result{};
}

asio::awaitable<std::expected<void, std::string>> ServerEndpoint::respond_discover_request(
    std::shared_ptr<ServerEndpoint> self, PendingResponse response, asio::ip::address peer) {
    using Result = std::expected<void, std::string>;
    std::vector<discovery::ListedGame> games;
    std::uint16_t port = 0;
    const auto cls = self->classify(peer);
    {
        auto router = self->router_.read();
        port = router->port();
        games = router->listed_games();
    }
    auto own = discovery::discoverable_servers(games, cls, port);
    // The publishers' lists, copied under their own lock (never together
    // with the router's).
    std::map<discovery::UnofficialSource, std::vector<discovery::DiscoveryServer>> published;
    if (self->publication_) {
        std::lock_guard lock(self->publication_->map()->mutex);
        published = self->publication_->map()->map.published_lists();
    }
    auto message = discovery::DiscoveryMessage::build(std::move(own), std::move(published));

    auto parts = co_await std::move(response).success_unflushed();
    if (!parts) co_return Result(std::unexpect, parts.error().to_string());
    auto sent = co_await parts->sender.send(message);
    if (!sent) co_return Result(std::unexpect, sent.error().to_string());
    co_return Result{};
}

}  // namespace skarvelons::net::server::endpoint
