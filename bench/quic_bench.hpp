#pragma once
// Shared set-up of the QUIC loopback benchmarks: an io_context on N threads,
// a server and a client endpoint, and raw UDP counterparts measured in the
// same run.

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/runtime.hpp"
#include "net/socket/udp.hpp"
#include "support/quic_endpoints.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/ip/udp.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_awaitable.hpp>
#include <benchmark/benchmark.h>

#include <algorithm>
#include <ctime>
#include <functional>
#include <future>
#include <thread>
#include <vector>

namespace skarvelons::bench {

namespace quic = net::quic;

// Runs `body` on a runtime of `threads` worker threads and returns when it
// finished (tasks it left behind are dropped).
inline void run_on(int threads, std::function<asio::awaitable<void>(asio::any_io_executor)> body) {
    net::runtime::block_on(
        [&body](asio::any_io_executor ex) -> asio::awaitable<int> {
            auto run = body(ex);
            co_await std::move(run);
            co_return 0;
        },
        {.threads = static_cast<std::size_t>(threads)});
}

// CPU time of the whole process (every thread: both ends of the loopback
// exchange), in seconds: on a shared machine a steadier figure than the
// wall time, which also counts the time other processes held the cores.
inline double process_cpu_seconds() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// Process CPU seconds spent since `cpu_start`, per iteration of the state.
inline double cpu_per_iteration(const benchmark::State& state, double cpu_start) {
    const auto n = static_cast<double>(std::max<benchmark::IterationCount>(state.iterations(), 1));
    return (process_cpu_seconds() - cpu_start) / n;
}

inline std::shared_ptr<const quic::TransportConfig> bench_transport() {
    return quic::transport_config(quic::TransportMode::Normal);
}

// The benchmarks bind IPv4 loopback only: nothing else reaches them.
inline quic::Endpoint make_server(const asio::any_io_executor& ex) {
    return *test::try_server_endpoint(ex, bench_transport(), asio::ip::make_address("127.0.0.1"));
}

inline quic::Endpoint make_client(const asio::any_io_executor& ex) {
    return *test::try_client_endpoint(ex, asio::ip::make_address("127.0.0.1"));
}

inline asio::ip::udp::endpoint address_of(const quic::Endpoint& server) { return test::loopback4(server); }

// Raw UDP: a socket pair on loopback whose second socket echoes everything
// back, driven by the same io_context.
struct UdpEcho {
    asio::ip::udp::socket client;
    asio::ip::udp::socket server;
    asio::ip::udp::endpoint server_addr;

    explicit UdpEcho(const asio::any_io_executor& ex)
        : client(*net::socket::udp::create(ex, {asio::ip::make_address("127.0.0.1"), 0})),
          server(*net::socket::udp::create(ex, {asio::ip::make_address("127.0.0.1"), 0})),
          server_addr(server.local_endpoint()) {}

    static asio::awaitable<void> echo(asio::ip::udp::socket& s) {
        std::vector<std::uint8_t> buf(65536);
        asio::ip::udp::endpoint from;
        for (;;) {
            std::error_code ec;
            const std::size_t n =
                co_await s.async_receive_from(asio::buffer(buf), from, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
            co_await s.async_send_to(asio::buffer(buf.data(), n), from, asio::redirect_error(asio::use_awaitable, ec));
            if (ec) co_return;
        }
    }
};

}  // namespace skarvelons::bench
