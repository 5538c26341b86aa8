// Broadcast and multicast paths need real interfaces: these tests make their
// own network namespace (in a child process) with a veth pair, so nothing
// leaves it. Where namespaces are not permitted they are skipped.

#include "net/address/ip_classify.hpp"
#include "net/lan_discovery/client/socket.hpp"
#include "net/lan_discovery/server.hpp"
#include "net/runtime/runtime.hpp"

#include <asio/co_spawn.hpp>
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <future>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <functional>
#include <thread>

namespace {
using namespace skarvelons::net::lan_discovery;
using server::LanDiscoveryServer;
using client::socket::Socket;
using skarvelons::net::runtime::notify::Notify;
using udp = asio::ip::udp;
using namespace std::chrono_literals;

constexpr int SKIP = 77;

bool write_file(const std::string& path, const std::string& text) {
    std::ofstream f(path);
    f << text;
    return static_cast<bool>(f.flush());
}

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// Enters a new network namespace (through a user namespace when not root)
// with lo up and a veth pair v0 (192.168.77.5/24) and v1 (192.168.77.6/24).
// Returns an empty text, or why it cannot.
std::string enter_namespace() {
    if (::unshare(CLONE_NEWNET) != 0) {
        uid_t uid = ::getuid();
        gid_t gid = ::getgid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) {
            return fmt::format("network namespaces not permitted: {}", std::strerror(errno));
        }
        write_file("/proc/self/setgroups", "deny");
        if (!write_file("/proc/self/uid_map", fmt::format("0 {} 1", uid)) ||
            !write_file("/proc/self/gid_map", fmt::format("0 {} 1", gid))) {
            return "cannot map the user into the new user namespace";
        }
    }
    if (!run("ip link set lo up")) return "cannot configure the namespace with ip(8) (iproute2 missing?)";
    // Addresses usable at once, without duplicate-address detection (the
    // explicit link-local addresses below are, even where these writes fail).
    write_file("/proc/sys/net/ipv6/conf/all/accept_dad", "0");
    write_file("/proc/sys/net/ipv6/conf/default/accept_dad", "0");
    if (!run("ip link add v0 type veth peer name v1")) return "veth interfaces not available in the namespace";
    if (!run("ip addr add 192.168.77.5/24 dev v0") || !run("ip addr add 192.168.77.6/24 dev v1") ||
        !run("ip -6 addr add fe80::77:5/64 dev v0 nodad") || !run("ip -6 addr add fe80::77:6/64 dev v1 nodad") ||
        !run("ip link set v0 up") || !run("ip link set v1 up")) {
        return "cannot configure the veth pair";
    }
    // Wait for the link-local addresses that multicast probes go out from.
    for (int i = 0; i < 300; ++i) {
        int link_local = 0;
        for (const auto& a : skarvelons::net::address::read_interfaces()) {
            if (a.address.is_v6() && a.address.to_v6().is_link_local()) ++link_local;
        }
        if (link_local >= 2) return "";
        std::this_thread::sleep_for(10ms);
    }
    return "no IPv6 link-local addresses appeared on the veth pair";
}

// Runs `body` in a child process inside a fresh namespace; the child reports
// failures as text.
void in_namespace(const std::function<std::string()>& body) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        ::close(fds[0]);
        std::string why = enter_namespace();
        int code = SKIP;
        if (why.empty()) {
            why = body();
            code = why.empty() ? 0 : 1;
        }
        (void)!::write(fds[1], why.data(), why.size());
        ::_exit(code);
    }
    ::close(fds[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "child died: " << message;
    if (WEXITSTATUS(status) == SKIP) GTEST_SKIP() << message;
    EXPECT_EQ(WEXITSTATUS(status), 0) << message;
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
        return ended.wait_for(500ms) == std::future_status::ready ? "" : "responder did not stop";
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
