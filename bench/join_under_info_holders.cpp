// How long an honest player takes to join while peers from many addresses
// hold Info requests whose answers they never read: each holder has a
// 16-byte stream window, never reads, and comes again at once when the
// server ends (or refuses) its connection. The server runs in this process
// as a dedicated server does (a runtime of one thread, the default limits),
// with every client address counted as the internet's. Prints the joins'
// median and maximum, with the holders and without them.
//
//   bench_join_under_info_holders [addresses] [per_address] [joins]
//
// Defaults: 200 addresses (127.1.x.y), 8 holders each, 20 joins (each from
// an address of its own, 127.2.0.z), a join every 250 ms. Every packet goes
// to 127.0.0.1 and stops with the program.

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/socket/udp.hpp"
#include "support/klev_client.hpp"
#include "support/quic_endpoints.hpp"
#include "support/running_endpoint.hpp"

namespace {

namespace quic = skarvelons::net::quic;
namespace endpoint = skarvelons::net::server::endpoint;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

asio::ip::udp::endpoint from(const std::string& ip) { return {asio::ip::make_address(ip), 0}; }

struct Counts {
    std::atomic<bool> stop{false};
    std::atomic<long> holding{0};
    std::atomic<long> answered{0};  // requests made on a connection
    std::atomic<long> refused{0};
};

asio::awaitable<void> pause(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

// One holder: connects, asks for the build information (a raw request:
// magic, body length 3, Info, version 0, empty), never reads, and comes
// again when the connection ends.
asio::awaitable<void> hold(quic::Endpoint ep, asio::ip::udp::endpoint server,
                           std::shared_ptr<const quic::ClientConfig> config, std::shared_ptr<Counts> counts) {
    const std::string name = "localhost";
    while (!counts->stop) {
        auto c = co_await ep.connect(server, config, name);
        if (!c) {
            ++counts->refused;
            co_await pause(5ms);  // the refusal came at once: a little breath
            continue;
        }
        auto s = co_await c->open_stream();
        if (s) {
            const std::array<std::uint8_t, 8> request{'k', 'l', 'E', 'v', 3, 1, 0, 0};
            auto written = co_await s->sender.write(request);
            if (written) {
                auto flushed = co_await s->sender.flush();
                if (flushed) ++counts->answered;
            }
        }
        ++counts->holding;
        (void)co_await c->closed();
        --counts->holding;
    }
}

double ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

struct Figures {
    double median = 0, max = 0;
    std::size_t failed = 0;
};

Figures joins(const asio::ip::udp::endpoint& server, std::size_t count, int first_host) {
    std::vector<double> took;
    Figures f;
    for (std::size_t i = 0; i < count; ++i) {
        skarvelons::test::KlevClient client(from(fmt::format("127.2.{}.{}", first_host / 250, 1 + first_host % 250)));
        ++first_host;
        const auto t0 = Clock::now();
        auto joined = client.play(server, "default");
        const double t = ms(Clock::now() - t0);
        if (!joined) {
            ++f.failed;
            std::fprintf(stderr, "join %zu failed after %.0f ms: %s\n", i, t, joined.error().c_str());
        } else {
            took.push_back(t);
            std::fprintf(stderr, "join %zu: %.1f ms\n", i, t);
            joined->connection.close(0, "bye");
        }
        std::this_thread::sleep_for(250ms);
    }
    if (!took.empty()) {
        std::sort(took.begin(), took.end());
        f.median = took[took.size() / 2];
        f.max = took.back();
    }
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t addresses = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 200;
    const std::size_t per_address = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 8;
    const std::size_t join_count = argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 20;

    skarvelons::net::runtime::Runtime server_runtime(skarvelons::net::runtime::Options{.threads = 1});
    auto socket = skarvelons::net::socket::udp::create(server_runtime.executor(), from("::"));
    if (!socket) return 1;
    auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
    endpoint::router::Router router(changed, socket->local_endpoint().port());
    if (auto e = skarvelons::test::add_open_game(router, server_runtime.executor(), changed, "holders.ron"); !e.empty()) {
        std::fprintf(stderr, "game: %s\n", e.c_str());
        return 1;
    }
    skarvelons::test::RunningEndpoint running;
    auto started = running.start(server_runtime, {}, std::move(router), std::move(*socket),
                                 [](const asio::ip::address&) { return skarvelons::net::address::AddressClass::Global; });
    if (!started) {
        std::fprintf(stderr, "server: %s\n", started.error().c_str());
        return 1;
    }
    const asio::ip::udp::endpoint server = running.addr;

    const Figures quiet = joins(server, join_count, 0);

    // The holders, on four runtimes of their own (each endpoint thread takes
    // a quarter of the addresses).
    auto counts = std::make_shared<Counts>();
    auto config = skarvelons::test::windowed_client_config(16);
    std::vector<std::unique_ptr<skarvelons::net::runtime::Runtime>> runtimes;
    std::vector<quic::Endpoint> endpoints;
    for (int r = 0; r < 4; ++r) runtimes.push_back(std::make_unique<skarvelons::net::runtime::Runtime>(1));
    for (std::size_t a = 0; a < addresses; ++a) {
        auto& rt = *runtimes[a % runtimes.size()];
        auto ep = skarvelons::test::try_client_endpoint(
            rt.executor(), asio::ip::make_address(fmt::format("127.1.{}.{}", a / 250, 1 + a % 250)));
        if (!ep) {
            std::fprintf(stderr, "client endpoint: %s\n", ep.error().c_str());
            return 1;
        }
        for (std::size_t i = 0; i < per_address; ++i)
            asio::co_spawn(rt.executor(), hold(*ep, server, config, counts), asio::detached);
        endpoints.push_back(std::move(*ep));
    }
    // Until they hold the server's cap, and a few seconds more of their churn.
    const auto fill_start = Clock::now();
    while (counts->holding < static_cast<long>(quic::AcceptLimits::MAX_CONNECTIONS) - 64 &&
           Clock::now() - fill_start < 30s)
        std::this_thread::sleep_for(100ms);
    std::this_thread::sleep_for(6s);
    std::fprintf(stderr, "holding %ld, answered %ld, refused %ld\n", counts->holding.load(), counts->answered.load(),
                 counts->refused.load());
    const long answered_before = counts->answered, refused_before = counts->refused;
    const auto t0 = Clock::now();
    const Figures held = joins(server, join_count, 1000);
    const double secs = std::chrono::duration<double>(Clock::now() - t0).count();
    std::fprintf(stderr, "during the joins: %.0f requests/s, %.0f refusals/s, holding %ld\n",
                 static_cast<double>(counts->answered - answered_before) / secs,
                 static_cast<double>(counts->refused - refused_before) / secs, counts->holding.load());

    counts->stop = true;
    for (auto& ep : endpoints) ep.close(0, "");
    running.close();
    std::printf("joins without holders: median %.1f ms, max %.1f ms, failed %zu\n", quiet.median, quiet.max,
                quiet.failed);
    std::printf("joins with %zu x %zu Info holders: median %.1f ms, max %.1f ms, failed %zu\n", addresses,
                per_address, held.median, held.max, held.failed);
    return 0;
}
