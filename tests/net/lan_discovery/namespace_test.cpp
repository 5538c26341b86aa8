// Broadcast and multicast paths need real interfaces: these tests make their
// own network namespace (in a child process) with a veth pair, so nothing
// leaves it. Where namespaces are not permitted they are skipped.

#include "net/address/ip_classify.hpp"
#include "net/lan_discovery/client/socket.hpp"
#include "net/lan_discovery/server.hpp"
#include "net/runtime/runtime.hpp"
#include "support/net_namespace.hpp"

#include <asio/co_spawn.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <functional>
#include <thread>

namespace {
using namespace skarvelons::net::lan_discovery;
using server::LanDiscoveryServer;
using client::socket::Socket;
using skarvelons::net::runtime::notify::Notify;
using udp = asio::ip::udp;
using namespace std::chrono_literals;

// A veth pair v0 (192.168.77.5/24, fe80::77:5) and v1 (192.168.77.6/24,
// fe80::77:6); the explicit link-local addresses are usable at once.
const std::vector<std::string> veth_pair = {
    "link add v0 type veth peer name v1",
    "addr add 192.168.77.5/24 dev v0",
    "addr add 192.168.77.6/24 dev v1",
    "addr add fe80::77:5/64 dev v0 nodad",
    "addr add fe80::77:6/64 dev v1 nodad",
    "link set v0 up",
    "link set v1 up",
};

// Runs `body` in a child process inside a namespace with the veth pair, once
// the link-local addresses that multicast probes go out from are there.
void in_namespace(const std::function<std::string()>& body) {
    EXPECT_NAMESPACE_RUN(skarvelons::test::in_network_namespace(veth_pair, [&]() -> std::string {
        for (int i = 0; i < 300; ++i) {
            int link_local = 0;
            for (const auto& a : skarvelons::net::address::read_interfaces()) {
                if (a.address.is_v6() && a.address.to_v6().is_link_local()) ++link_local;
            }
            if (link_local >= 2) return body();
            std::this_thread::sleep_for(10ms);
        }
        return "no IPv6 link-local addresses appeared on the veth pair";
    }));
}

// The runtime on two worker threads.
struct Runtime : skarvelons::net::runtime::Runtime {
    Runtime() : skarvelons::net::runtime::Runtime(2) {}
};

// Starts a responder; returns its stop signal and a future ready when it ended.
std::pair<std::shared_ptr<Notify>, std::shared_future<void>> start(Runtime& rt, LanDiscoveryServer server) {
    auto stop = std::make_shared<Notify>();
    auto ended = std::make_shared<std::promise<void>>();
    auto ended_future = ended->get_future().share();
    asio::co_spawn(rt.executor(), LanDiscoveryServer::loop_forever(std::move(server), stop),
                   [ended](std::exception_ptr) { ended->set_value(); });
    return {stop, ended_future};
}

// Searches on the socket's schedule until `done` holds or 5 s have passed.
std::vector<client::socket::Heard> search(Socket& socket,
                                          const std::function<bool(const std::vector<client::socket::Heard>&)>& done) {
    std::vector<client::socket::Heard> heard;
    for (int i = 0; i < 500 && !done(heard); ++i) {
        socket.tick();
        for (auto& h : socket.receive()) heard.push_back(h);
        std::this_thread::sleep_for(10ms);
    }
    return heard;
}

bool by_ipv4(const client::socket::Heard& h) {
    auto a = h.from.address();
    return a.is_v4() || a.to_v6().is_v4_mapped();
}
bool by_ipv6_link(const client::socket::Heard& h) {
    auto a = h.from.address();
    return a.is_v6() && a.to_v6().is_link_local();
}

TEST(LanNamespace, ProbesReachADualStackResponderByBroadcastAndMulticast) {
    in_namespace([]() -> std::string {
        Runtime rt;
        auto server = LanDiscoveryServer::try_new(rt.executor(), udp::endpoint(asio::ip::address_v6::any(), 4080));
        if (!server) return "responder: " + server.error();
        if (server->local_endpoint() != udp::endpoint(asio::ip::address_v6::any(), 4081)) return "responder not on [::]:4081";
        ServerId id = server->id();
        auto [stop, ended] = start(rt, std::move(*server));

        auto socket = Socket::create(rt.executor());  // the real defaults: port 4082, this host's targets
        if (!socket) return "client: " + socket.error();
        if (socket->local_endpoint().port() != CLIENT_PORT) return "client not on port 4082";

        // Targets: broadcast, each IPv4 subnet, then ff02::1 on every interface by its index.
        std::vector<std::string> targets;
        for (const auto& t : socket->targets()) {
            auto a = t.address();
            targets.push_back(a.is_v4() ? a.to_string()
                                        : fmt::format("{}%{}", asio::ip::address_v6(a.to_v6().to_bytes()).to_string(),
                                                      a.to_v6().scope_id()));
        }
        std::vector<std::string> expected = {"255.255.255.255", "127.255.255.255", "192.168.77.255", "192.168.77.255"};
        for (const char* name : {"lo", "v1", "v0"}) expected.push_back(fmt::format("ff02::1%{}", ::if_nametoindex(name)));
        std::sort(targets.begin() + 4, targets.end());
        std::sort(expected.begin() + 4, expected.end());
        if (targets != expected) return fmt::format("targets {}", fmt::join(targets, ", "));

        auto heard = search(*socket, [](const auto& heard) {
            return std::ranges::any_of(heard, by_ipv4) && std::ranges::any_of(heard, by_ipv6_link);
        });
        for (const auto& h : heard) {
            if (h.id != id || h.game_port != 4080) return "wrong answer";
        }
        if (!std::ranges::any_of(heard, by_ipv4)) return "no answer to an IPv4 broadcast probe";
        if (!std::ranges::any_of(heard, by_ipv6_link)) return "no answer to an IPv6 all-nodes probe";
        stop->notify_waiters();
        return ended.wait_for(60s) == std::future_status::ready ? "" : "responder did not stop";
    });
}

TEST(LanNamespace, ResponderForAnIpv4GameAddressListensOnItsSubnetBroadcast) {
    in_namespace([]() -> std::string {
        Runtime rt;
        auto outside = LanDiscoveryServer::try_new(rt.executor(), udp::endpoint(asio::ip::make_address("10.9.9.9"), 4080));
        if (outside) return "10.9.9.9 accepted";
        if (outside.error() != "IP address 10.9.9.9 doesn't belong to any network") return outside.error();

        auto server = LanDiscoveryServer::try_new(rt.executor(), udp::endpoint(asio::ip::make_address("192.168.77.20"), 5000));
        if (!server) return "responder: " + server.error();
        if (server->local_endpoint() != udp::endpoint(asio::ip::make_address("192.168.77.255"), 4081)) {
            return "responder not on the subnet broadcast address";
        }
        ServerId id = server->id();
        auto [stop, ended] = start(rt, std::move(*server));
        Socket::Options options;
        options.port = 0;
        auto socket = Socket::create(rt.executor(), options);
        if (!socket) return "client: " + socket.error();
        auto heard = search(*socket, [](const auto& heard) { return !heard.empty(); });
        if (heard.empty()) return "responder not found";
        if (heard[0].id != id || heard[0].game_port != 5000) return "wrong answer";
        stop->notify_waiters();
        return "";
    });
}

}  // namespace
