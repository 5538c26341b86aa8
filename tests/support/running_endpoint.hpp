#pragma once
// A real server endpoint on a test's runtime, its peers' address classes
// chosen by the test, closed in order at the end.

#include <asio/co_spawn.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>

#include <expected>
#include <functional>
#include <future>
#include <memory>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>

#include "net/address/ip_classify.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/server/make_game.hpp"
#include "rules/deserialise_config.hpp"
#include "utils/arc_str.hpp"
#include "wire/privacy/privacy.hpp"

namespace skarvelons::test {

// Adds the game "default" to `router`: an empty 40 x 40 world with room for
// 16, open to players from everywhere, its configuration named `file`.
// Empty, or what failed.
inline std::string add_open_game(net::server::endpoint::router::Router& router, const asio::any_io_executor& ex,
                                 std::shared_ptr<net::runtime::notify::Notify> changed, std::string_view file) {
    namespace router_ns = net::server::endpoint::router;
    auto config = rules::deserialise_config(
        "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
        "max_clients: Some(16))");
    std::ostringstream why;
    if (!config) {
        why << config.error();
        return why.str();
    }
    const wire::privacy::PrivacyConfig open{wire::privacy::PrivacyLevel::Global, wire::privacy::PrivacyLevel::Global};
    auto game = router_ns::GameServer::try_new(ex, std::move(*config), utils::ArcStr(std::string(file)), open,
                                               std::move(changed), net::server::game_maker(false));
    if (!game) {
        why << game.error();
        return why.str();
    }
    if (!router.add_game_server(*router_ns::GameId::try_new("default"), std::move(*game))) return "no game added";
    return "";
}

struct RunningEndpoint {
    std::shared_ptr<net::server::endpoint::ServerEndpoint> server;
    std::future<void> accept_loop;
    // Where clients reach it (IPv4 loopback).
    asio::ip::udp::endpoint addr;

    // Starts `router` behind `socket` and accepts connections until close().
    std::expected<void, std::string> start(
        net::runtime::Runtime& runtime, net::server::endpoint::EndpointArgs args,
        net::server::endpoint::router::Router router, asio::ip::udp::socket socket,
        std::function<net::address::AddressClass(const asio::ip::address&)> classify) {
        using net::server::endpoint::ServerEndpoint;
        auto made = asio::co_spawn(runtime.executor(),
                                   ServerEndpoint::try_new(std::move(args), std::move(router), std::move(socket)),
                                   asio::use_future)
                        .get();
        if (!made) return std::unexpected(made.error());
        server = *made;
        server->set_classifier(std::move(classify));
        addr = {asio::ip::make_address("127.0.0.1"), server->local_address().port()};
        accept_loop = asio::co_spawn(runtime.executor(), ServerEndpoint::run(server), asio::use_future);
        return {};
    }

    // Closes the endpoint and waits for its connections; nothing if it never started.
    void close() {
        if (!server) return;
        server->close();
        accept_loop.wait();
        server.reset();
    }
};

}  // namespace skarvelons::test
