// Handshakes per second on loopback (connect, accept, close), beside one
// raw UDP round trip of an Initial-sized (1200-byte) datagram.
#include "quic_bench.hpp"

namespace skarvelons::bench {
namespace {

// The client endpoint and config are reused. Each iteration connects, waits for the server to
// accept, then closes the client side, so one iteration is one full handshake seen by both ends.
asio::awaitable<void> quic_body(benchmark::State* state, asio::any_io_executor ex) {
    auto server = make_server(ex);
    auto client_ep = make_client(ex);
    auto cfg = *quic::ClientConfig::create(false, bench_transport());
    for (auto _ : *state) {
        auto conn = co_await client_ep.connect(address_of(server), cfg, "localhost");
        if (!conn) {
            state->SkipWithError("connect failed");
            break;
        }
        // Awaiting accept makes the iteration include the server completing its side, not just the
        // client.
        auto accepted = co_await server.accept();
        if (!accepted) {
            state->SkipWithError("accept failed");
            break;
        }
        conn->close(0, "");
    }
    // kIsRate divides iterations by run time, so 2,000 in 1 s read as 2,000 handshakes per second.
    state->counters["handshakes_per_s"] =
        benchmark::Counter(static_cast<double>(state->iterations()), benchmark::Counter::kIsRate);
    // wait_idle gets up to 2 s here.
    server.close(0, "done");
    (void)co_await server.wait_idle(std::chrono::milliseconds(2000));
}

void BM_QuicHandshake(benchmark::State& state) {
    // run_on gets the threads argument, 1 or 4.
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return quic_body(st, ex); });
}
BENCHMARK(BM_QuicHandshake)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

// One 1200-byte round trip over plain UDP per iteration; the receive buffer matches the size sent.
asio::awaitable<void> udp_body(benchmark::State* state, asio::any_io_executor ex) {
    auto pair = std::make_shared<UdpEcho>(ex);
    asio::co_spawn(ex, UdpEcho::echo(pair->server), asio::detached);
    std::vector<std::uint8_t> out(1200, 0x11), in(1200);
    asio::ip::udp::endpoint from;
    for (auto _ : *state) {
        co_await pair->client.async_send_to(asio::buffer(out), pair->server_addr, asio::use_awaitable);
        co_await pair->client.async_receive_from(asio::buffer(in), from, asio::use_awaitable);
    }
    state->counters["round_trips_per_s"] =
        benchmark::Counter(static_cast<double>(state->iterations()), benchmark::Counter::kIsRate);
    // Closing both sockets cancels any asynchronous operation still pending on them.
    pair->server.close();
    pair->client.close();
}

void BM_RawUdpRoundTrip1200B(benchmark::State& state) {
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return udp_body(st, ex); });
}
BENCHMARK(BM_RawUdpRoundTrip1200B)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace skarvelons::bench
