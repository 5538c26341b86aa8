// The server hosted from the menus, on loopback: found by a LAN search with
// its one game, joined in process, stopped by dropping its handle; taken
// ports make it fall back instead of failing.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <thread>

#include "net/client/client.hpp"
#include "net/lan_discovery/client/client.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/hosted/hosted.hpp"
#include "net/socket/udp.hpp"
#include "rules/deserialise_config.hpp"
#include "support/quic_endpoints.hpp"

namespace skarvelons::hosted_server_test {
namespace {

using namespace std::chrono_literals;
using udp = asio::ip::udp;
namespace g = net::server::hosted;

// Builds a 40 by 40 world with constant blocks and a limit of five clients. It takes its discovery
// name from `name` and its description from "about " plus `name`. A parse failure is reported
// through `EXPECT_TRUE` together with the error text.
rules::config::Config arena(const std::string& name) {
    auto config = rules::deserialise_config(
        "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
        "discovery: (name: \"" + name + "\", desc: \"about " + name + "\"), max_clients: Some(5))");
    EXPECT_TRUE(config) << config.error();
    return std::move(*config);
}

// A UDP port nobody holds right now.
std::uint16_t free_port(const asio::any_io_executor& ex) {
    // Binding port 0 on the IPv6 any address lets the OS pick the port, which is then read back.
    auto s = net::socket::udp::create(ex, udp::endpoint(asio::ip::address_v6::any(), 0));
    return s->local_endpoint().port();
}

template <class T>
asio::awaitable<void> deliver_to(std::promise<T>& result, asio::awaitable<T> job) {
    // Stores the awaited result, so the blocked caller in `await` wakes up.
    result.set_value(co_await std::move(job));
}

// The job's result; the results here have no empty state for a future.
template <class T>
T await(net::runtime::Runtime& rt, asio::awaitable<T> job) {
    // Spawns the job on the runtime's executor and blocks the calling thread on the future until
    // it is done. Its result is handed over through a promise rather than waited on inside a
    // coroutine.
    std::promise<T> result;
    auto done = result.get_future();
    asio::co_spawn(rt.executor(), deliver_to(result, std::move(job)), asio::detached);
    return done.get();
}

TEST(HostedServer, ItIsFoundOnTheLanJoinedInProcessAndStoppedByItsHandle) {
    // Passing port 0 lets the game port be picked, while the LAN responder gets a known port so
    // the search can aim at it.
    net::runtime::Runtime rt(2);
    const std::uint16_t lan_port = free_port(rt.executor());
    auto started = await(rt, g::run(arena("A"), utils::ArcStr("configs/a.ron"), {.port = 0, .lan_port = lan_port}));
    ASSERT_TRUE(started) << started.error();
    std::optional<g::GuiServerHandle> handle(std::move(started->handle));
    EXPECT_NE(handle->port, 0);
    EXPECT_TRUE(handle->lan_discovery);
    EXPECT_EQ(handle->name.view(), "A");
    EXPECT_EQ(handle->desc.view(), "about A");
    // The advertised addresses leave out IPv4 loopback, "::1" and link-local "fe80" addresses.
    for (const std::string& a : handle->addresses) {
        EXPECT_FALSE(a.starts_with("127.")) << a;
        EXPECT_NE(a, "::1");
        EXPECT_FALSE(a.starts_with("fe80")) << a;
    }

    // A search aimed at the responder lists the one game, under "default",
    // on the server's port.
    auto endpoint = test::try_client_endpoint(rt.executor(), asio::ip::address_v6::any());
    ASSERT_TRUE(endpoint) << endpoint.error();
    net::lan_discovery::client::LanDiscoveryClient search;
    net::lan_discovery::client::socket::Socket::Options options;
    options.port = 0;
    options.targets = [lan_port] { return std::vector{udp::endpoint(asio::ip::make_address("127.0.0.1"), lan_port)}; };
    ASSERT_TRUE(search.start(rt.executor(), options));
    std::vector<net::lan_discovery::client::Found> found;
    // Polls up to 250 times at 20 ms, about five seconds, stopping early on a result or once the
    // search stops.
    for (int i = 0; i < 250 && found.empty() && search.searching(); ++i) {
        found = search.poll(rt.executor(), *endpoint);
        std::this_thread::sleep_for(20ms);
    }
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].game_addr.port(), handle->port);
    EXPECT_EQ(net::lan_discovery::client::host_text(found[0].game_addr.address()), "127.0.0.1");
    ASSERT_EQ(found[0].servers.size(), 1u);
    EXPECT_EQ(found[0].servers[0].game_id.view(), "default");
    EXPECT_EQ(found[0].servers[0].name.view(), "A");
    EXPECT_EQ(found[0].servers[0].port, handle->port);
    // One answer per process: later probes start no second request.
    EXPECT_EQ(search.states.size(), 1u);
    EXPECT_TRUE(search.states.begin()->second.answered);

    // The host joins in process.
    wire::PlayRequest request;
    // Joins through the handle's connection sender, in process rather than over the network.
    auto joined = await(rt, net::client::Client::local_gui(handle->connection_sender, request));
    ASSERT_TRUE(joined) << joined.error();

    // Dropping the handle stops the server: the accept loop ends.
    auto ended = asio::co_spawn(rt.executor(), g::AcceptLoopEnd::wait(std::move(started->accept_loop)), asio::use_future);
    EXPECT_EQ(ended.wait_for(200ms), std::future_status::timeout);
    handle.reset();
    EXPECT_EQ(ended.wait_for(20s), std::future_status::ready);
    search.close();
    endpoint->close(0, "");
    EXPECT_TRUE(await(rt, endpoint->wait_idle(std::chrono::seconds(5))));
}

// Both held sockets bind port 0 on the IPv6 any address, so the ports they get are taken. Starting
// still succeeds, on a different nonzero game port and with LAN discovery off.
TEST(HostedServer, TakenPortsGiveAnotherPortAndNoLanResponder) {
    net::runtime::Runtime rt(2);
    // Both ports held by someone else, on every address.
    auto game = net::socket::udp::create(rt.executor(), udp::endpoint(asio::ip::address_v6::any(), 0));
    auto lan = net::socket::udp::create(rt.executor(), udp::endpoint(asio::ip::address_v6::any(), 0));
    ASSERT_TRUE(game && lan);
    const std::uint16_t taken = game->local_endpoint().port();
    auto started = await(rt, g::run(arena("B"), utils::ArcStr("b.ron"),
                                    {.port = taken, .lan_port = lan->local_endpoint().port()}));
    ASSERT_TRUE(started) << started.error();
    EXPECT_NE(started->handle.port, taken);
    EXPECT_NE(started->handle.port, 0);
    EXPECT_FALSE(started->handle.lan_discovery);
}

// IPv4-mapped IPv6 addresses print as plain IPv4, and a scope id is appended after "%".
TEST(LanSearchHostText, AddressesAreShownWithoutPortAndWithTheirScope) {
    struct Case {
        asio::ip::address address;
        std::string text;
    };
    auto scoped = asio::ip::make_address_v6("fe80::1");
    scoped.scope_id(3);
    const std::vector<Case> cases = {
        {asio::ip::make_address("192.0.2.4"), "192.0.2.4"},
        {asio::ip::make_address("::ffff:192.0.2.4"), "192.0.2.4"},
        {asio::ip::make_address("2001:db8::4"), "2001:db8::4"},
        {scoped, "fe80::1%3"},
    };
    for (const Case& c : cases) EXPECT_EQ(net::lan_discovery::client::host_text(c.address), c.text);
}

}  // namespace
}  // namespace skarvelons::hosted_server_test
