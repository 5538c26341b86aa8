// 1 KiB request/response round trips on one QUIC stream, beside the same
// exchange over raw UDP, with the io_context on 1 and 4 threads. Besides the
// rate, the process CPU time per round trip (both ends).
#include "quic_bench.hpp"

namespace skarvelons::bench {
namespace {

// Request and reply size in bytes.
constexpr std::size_t message = 1024;

// Serves only the first stream. It reads exactly 1024 bytes, writes them back and flushes so the
// reply leaves at once; any failure ends it.
asio::awaitable<void> echo_server(quic::Connection conn) {
    auto s = co_await conn.accept_stream();
    if (!s) co_return;
    std::vector<std::uint8_t> buf(message);
    for (;;) {
        auto r = co_await s->receiver.read_exact(buf);
        if (!r) co_return;
        auto w = co_await s->sender.write(buf);
        if (!w) co_return;
        auto f = co_await s->sender.flush();
        if (!f) co_return;
    }
}

// Uses one stream for the whole run. Each iteration writes and flushes 1024 bytes, then waits
// until read_exact has all 1024 back.
asio::awaitable<void> echo_client(benchmark::State* state, quic::Connection conn) {
    auto s = co_await conn.open_stream();
    if (!s) {
        state->SkipWithError("open_stream failed");
        co_return;
    }
    std::vector<std::uint8_t> out(message, 0x5a), in(message);
    // Taken after the stream is open, so connection and stream setup fall outside the CPU figure.
    const double cpu_start = process_cpu_seconds();
    for (auto _ : *state) {
        (void)co_await s->sender.write(out);
        (void)co_await s->sender.flush();
        auto r = co_await s->receiver.read_exact(in);
        if (!r) {
            state->SkipWithError("read failed");
            break;
        }
    }
    // Both ends run in this process, so the CPU time covers client and server; 1e6 scales it to
    // the microseconds in the counter name.
    state->counters["cpu_us_per_round_trip"] = cpu_per_iteration(*state, cpu_start) * 1e6;
    // kIsRate divides the iteration count by the run time, so 20,000 round trips in 1 s show
    // 20,000 per second.
    state->counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state->iterations()),
                                                              benchmark::Counter::kIsRate);
}

// Connects, accepts, runs the echo detached, and awaits echo_client so the server closes only
// after the loop.
asio::awaitable<void> quic_body(benchmark::State* state, asio::any_io_executor ex) {
    auto server = make_server(ex);
    auto client_ep = make_client(ex);
    auto cfg = *quic::ClientConfig::create(false, bench_transport());
    auto conn = co_await client_ep.connect(address_of(server), cfg, "localhost");
    if (!conn) {
        state->SkipWithError("connect failed");
        co_return;
    }
    auto accepted = co_await server.accept();
    asio::co_spawn(accepted->executor(), echo_server(*accepted), asio::detached);
    co_await asio::co_spawn(conn->executor(), echo_client(state, *conn), asio::use_awaitable);
    server.close(0, "done");
    (void)co_await server.wait_idle(std::chrono::milliseconds(1000));
}

void BM_QuicEcho1KiB(benchmark::State& state) {
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return quic_body(st, ex); });
}
BENCHMARK(BM_QuicEcho1KiB)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

// The same 1 KiB round trip over plain UDP, with UdpEcho's echo loop spawned on the server socket
// and the same CPU counter.
asio::awaitable<void> udp_body(benchmark::State* state, asio::any_io_executor ex) {
    auto pair = std::make_shared<UdpEcho>(ex);
    asio::co_spawn(ex, UdpEcho::echo(pair->server), asio::detached);
    std::vector<std::uint8_t> out(message, 0x5a), in(message);
    asio::ip::udp::endpoint from;
    // Started after the echo is spawned, just as the QUIC case starts after the stream opens.
    const double cpu_start = process_cpu_seconds();
    for (auto _ : *state) {
        co_await pair->client.async_send_to(asio::buffer(out), pair->server_addr, asio::use_awaitable);
        co_await pair->client.async_receive_from(asio::buffer(in), from, asio::use_awaitable);
    }
    state->counters["cpu_us_per_round_trip"] = cpu_per_iteration(*state, cpu_start) * 1e6;
    state->counters["round_trips_per_s"] = benchmark::Counter(static_cast<double>(state->iterations()),
                                                              benchmark::Counter::kIsRate);
    // Closing both sockets cancels any asynchronous operation still pending on them.
    pair->server.close();
    pair->client.close();
}

void BM_RawUdpEcho1KiB(benchmark::State& state) {
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return udp_body(st, ex); });
}
BENCHMARK(BM_RawUdpEcho1KiB)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace skarvelons::bench
