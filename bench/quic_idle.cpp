// Idle connections against a dedicated server over loopback, from many
// addresses (127.90.x.y, each with fewer than the 16 connections without a
// request that an address block may hold): each completes its handshake and
// then sends nothing; once every attempt has ended, all are closed. Prints
// how many connections the server took and refused (with the reasons) and
// its resident memory before, with the connections open and after they
// closed, for each of a few such waves (a later wave shows whether the
// memory of the first is used again).
//
//   bench_quic_idle [connections] [addresses] [waves]
//
// Runs the built skarvelons executable (or the one SKARVELONS_IDLE_EXE
// names, to compare builds) on a port the system chooses; every packet
// stays on 127.0.0.0/8.

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/runtime.hpp"
#include "support/arena_server.hpp"
#include "support/child.hpp"
#include "support/initial_flood.hpp"
#include "support/paths.hpp"
#include "support/quic_endpoints.hpp"

namespace {

namespace quic = skarvelons::net::quic;
using Clock = std::chrono::steady_clock;

constexpr std::string_view arena =
    "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
    "discovery: (name: \"idle\", desc: \"many idle connections\"))";

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

struct Tally {
    std::mutex mu;
    std::vector<quic::Connection> open;
    std::map<std::string, std::size_t> refused;
};

// `count` connections from one endpoint, one after another.
asio::awaitable<void> connect_from(quic::Endpoint endpoint, asio::ip::udp::endpoint server, std::size_t count,
                                   std::shared_ptr<const quic::ClientConfig> config, Tally& tally) {
    for (std::size_t i = 0; i < count; ++i) {
        auto c = co_await endpoint.connect(server, config, "localhost");
        std::lock_guard lock(tally.mu);
        if (c) {
            tally.open.push_back(std::move(*c));
        } else {
            const auto& e = c.error();
            ++tally.refused[e.reason ? e.reason->to_string() : e.text];
        }
    }
}

struct Wave {
    double connect_seconds = 0;
    std::size_t open = 0;
    std::map<std::string, std::size_t> refused;
    long with_open = 0;
    long peak = 0;
};

// Opens `total` connections from `addresses` endpoints, keeps them until all
// attempts have ended, then closes them all and waits until the closes have
// left (so that the server hears them).
template <class Rss>
std::expected<Wave, std::string> open_and_close(const asio::ip::udp::endpoint& server, std::size_t total,
                                                std::size_t addresses,
                                                const std::shared_ptr<const quic::ClientConfig>& config,
                                                const Rss& rss) {
    Tally tally;
    Wave wave;
    wave.peak = rss();
    const auto start = Clock::now();
    skarvelons::net::runtime::Runtime runtime(2);
    std::vector<quic::Endpoint> endpoints;
    std::vector<std::future<void>> done;
    for (std::size_t a = 0; a < addresses; ++a) {
        const std::size_t count = total / addresses + (a < total % addresses ? 1 : 0);
        const auto local = asio::ip::make_address_v4(0x7f5a0000u + static_cast<std::uint32_t>(a) + 1);
        auto endpoint = skarvelons::test::try_client_endpoint(runtime.executor(), local);
        if (!endpoint) return std::unexpected("client endpoint on " + local.to_string() + ": " + endpoint.error());
        endpoints.push_back(*endpoint);
        done.push_back(
            asio::co_spawn(runtime.executor(), connect_from(*endpoint, server, count, config, tally), asio::use_future));
    }
    for (auto& d : done) {
        while (d.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready) wave.peak = std::max(wave.peak, rss());
    }
    wave.connect_seconds = seconds(Clock::now() - start);
    wave.with_open = rss();
    wave.peak = std::max(wave.peak, wave.with_open);
    {
        std::lock_guard lock(tally.mu);
        wave.open = tally.open.size();
        for (auto& c : tally.open) c.close(0, "done");
        tally.open.clear();
        wave.refused = tally.refused;
    }
    for (auto& e : endpoints) e.close(0, "");
    const auto closing = Clock::now();
    for (const auto& e : endpoints) {
        while (e.connection_count() > 0 && Clock::now() - closing < std::chrono::seconds(5))
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    runtime.shutdown();
    return wave;
}

}  // namespace

int main(int argc, char** argv) {
    const std::size_t total = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 3'000;
    const std::size_t addresses = std::max<std::size_t>(1, argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200);
    const std::size_t waves = std::max<std::size_t>(1, argc > 3 ? std::strtoul(argv[3], nullptr, 10) : 2);
    const char* other = std::getenv("SKARVELONS_IDLE_EXE");
    skarvelons::bench::ArenaServer arena_server("idle", "arena.ron", arena,
                                                other ? std::string(other) : skarvelons::test::exe_path());
    if (!arena_server.address()) return 1;
    const asio::ip::udp::endpoint addr = *arena_server.address();
    skarvelons::test::Child& server = arena_server.child();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const auto rss = [&] { return skarvelons::test::resident_kib(server.pid()).value_or(-1); };

    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) {
        std::fprintf(stderr, "client configuration: %s\n", config.error().c_str());
        return 1;
    }
    std::printf("server rss before: %ld KiB\n", rss());
    for (std::size_t wave = 1; wave <= waves; ++wave) {
        auto result = open_and_close(addr, total, addresses, *config, rss);
        if (!result) {
            std::fprintf(stderr, "%s\n", result.error().c_str());
            return 1;
        }
        std::printf("wave %zu: %zu attempted from %zu addresses in %.1f s, %zu open\n", wave, total, addresses,
                    result->connect_seconds, result->open);
        for (const auto& [reason, n] : result->refused) std::printf("  refused %zu: %s\n", n, reason.c_str());
        std::printf("  server rss with them open = %ld KiB (peak %ld KiB)\n", result->with_open, result->peak);
        std::fflush(stdout);
        // The server drops a closed connection after its draining period;
        // any it did not hear close end at the request deadline (10 s).
        std::this_thread::sleep_for(std::chrono::seconds(5));
        std::printf("  server rss 5 s after they closed = %ld KiB\n", rss());
        std::fflush(stdout);
        std::this_thread::sleep_for(std::chrono::seconds(wave == waves ? 20 : 5));
        std::printf("  server rss %d s after they closed = %ld KiB\n", wave == waves ? 25 : 10, rss());
        std::fflush(stdout);
    }

    arena_server.stop();
    return 0;
}
