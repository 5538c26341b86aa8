/*
 * Starts a menu-hosted server and stops it through its handle. `run` binds the socket, makes the
 * game and puts it in a router as the default game, and builds the endpoint on that socket. It
 * then spawns the accept loop and, when a responder can be made, a LAN discovery loop, and returns
 * the handle with a waiter for the accept loop's end. The handle holds the endpoint and the LAN
 * loop's stop notification, which `shut_down` uses; the accept loop's completion handler wakes the
 * waiter however the loop ends.
 */
#include "net/server/hosted/hosted.hpp"

#include "net/server/make_game.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/address_v6.hpp>
#include <asio/this_coro.hpp>

#include "net/discovery/listing.hpp"
#include "net/lan_discovery/server.hpp"
#include "net/socket/udp.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::net::server::hosted {

namespace {

using skarvelons::net::runtime::notify::Notify;

}  // namespace

// The server this handle already runs is shut down before it takes the other's, so that server
// does not outlive its handle; self-assignment is skipped so a handle never stops its own server.
GuiServerHandle& GuiServerHandle::operator=(GuiServerHandle&& other) noexcept {
    if (this != &other) {
        shut_down();
        connection_sender = std::move(other.connection_sender);
        name = std::move(other.name);
        desc = std::move(other.desc);
        addresses = std::move(other.addresses);
        port = other.port;
        lan_discovery = other.lan_discovery;
        endpoint_ = std::move(other.endpoint_);
        stop_ = std::move(other.stop_);
    }
    return *this;
}

// The pointers are reset afterwards, so a later call, as from the destructor of a moved-from or
// already shut-down handle, neither notifies nor closes again.
void GuiServerHandle::shut_down() {
    if (stop_) stop_->notify_waiters();
    if (endpoint_) endpoint_->close();
    stop_.reset();
    endpoint_.reset();
    connection_sender = {};
}

asio::awaitable<void> AcceptLoopEnd::wait(AcceptLoopEnd end) {
    co_await end.done_->wait(end.ticket_);
}

asio::awaitable<std::expected<Started, std::string>> run(rules::config::Config config, skarvelons::utils::ArcStr config_path,
                                                         Options options) {
    using Result = std::expected<Started, std::string>;
    auto executor = co_await asio::this_coro::executor;
    auto name = config.discovery.name;
    auto desc = config.discovery.desc;

    const asio::ip::address any = asio::ip::address_v6::any();
    auto socket = net::socket::udp::create(executor, {any, options.port});
    // Port 4080 taken: any free port, without a word.
    if (!socket) socket = net::socket::udp::create(executor, {any, 0});
    // Only the error of the second, any-port attempt is reported.
    if (!socket) co_return Result(std::unexpect, "failed binding socket: " + socket.error().message());
    asio::error_code ec;
    // The port actually bound, 4080 or the one the system chose, is what the router, the LAN
    // responder and the handle get.
    const asio::ip::udp::endpoint local = socket->local_endpoint(ec);
    if (ec) co_return Result(std::unexpect, "failed getting local address: " + ec.message());

    auto changed = std::make_shared<Notify>();
    const wire::privacy::PrivacyConfig privacy{wire::privacy::PrivacyLevel::Local, wire::privacy::PrivacyLevel::Local};
    auto game = endpoint::router::GameServer::try_new(executor, std::move(config), std::move(config_path), privacy,
                                                      changed, game_maker(false));
    if (!game) co_return Result(std::unexpect, std::move(game.error()));
    // Taken before the game is moved into the router; the handle keeps it for the host's own join.
    endpoint::router::ConnectionSender sender = game->connections();

    endpoint::router::Router router(changed, local.port());
    auto added = router.add_game_server(*endpoint::router::GameId::try_new(endpoint::router::DEFAULT_GAME_ID),
                                        std::move(*game));
    if (!added) co_return Result(std::unexpect, std::move(added.error()));
    auto stop = std::make_shared<Notify>();

    auto create = endpoint::ServerEndpoint::try_new(endpoint::EndpointArgs{}, std::move(router), std::move(*socket));
    auto made = co_await std::move(create);
    if (!made) co_return Result(std::unexpect, "failed creating server endpoint: " + made.error());
    std::shared_ptr<endpoint::ServerEndpoint> server_endpoint = std::move(*made);

    std::vector<std::string> addresses = discovery::host_addresses(server_endpoint->interfaces());

    auto accept_done = std::make_shared<Notify>();
    // The ticket is taken before the accept loop is spawned.
    AcceptLoopEnd accept_end(accept_done, accept_done->ticket());
    asio::co_spawn(executor, endpoint::ServerEndpoint::run(server_endpoint),
                   [accept_done](std::exception_ptr) { accept_done->notify_waiters(); });

    // With lan_port 0 the responder uses its own port; otherwise it binds the given port and
    // announces local.port().
    auto responder = options.lan_port == 0
                         ? lan_discovery::server::LanDiscoveryServer::try_new(executor, local)
                         : lan_discovery::server::LanDiscoveryServer::try_new_at(executor, {any, options.lan_port},
                                                                                 local.port());
    // A responder that could not be made leaves the server running without LAN discovery; the flag
    // tells the handle.
    const bool lan = responder.has_value();
    if (lan) {
        asio::co_spawn(executor, lan_discovery::server::LanDiscoveryServer::loop_forever(std::move(*responder), stop),
                       asio::detached);
    }

    GuiServerHandle handle(std::move(sender), std::move(name), std::move(desc), std::move(addresses),
                           std::move(server_endpoint), std::move(stop), local.port(), lan);
    co_return Started{std::move(handle), std::move(accept_end)};
}

}  // namespace skarvelons::net::server::hosted
