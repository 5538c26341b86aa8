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
#include <string>
#include <utility>

#include "net/address/ip_classify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"

namespace skarvelons::test {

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
