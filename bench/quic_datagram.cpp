// 64-byte datagram ping-pong over QUIC (client sends, server echoes, client
// waits), beside the same exchange over raw UDP.
#include "quic_bench.hpp"

namespace skarvelons::bench {
namespace {

// Sends back each datagram as received and ignores the send result; returns when recv_datagram
// fails.
asio::awaitable<void> echo_server(quic::Connection conn) {
    for (;;) {
        auto d = co_await conn.recv_datagram();
        if (!d) co_return;
        (void)conn.send_datagram(*d);
    }
}

// One iteration is one 64-byte send and one awaited datagram; whatever arrives counts as the
// reply.
asio::awaitable<void> ping_client(benchmark::State* state, quic::Connection conn) {
    std::vector<std::uint8_t> out(64, 0x42);
    std::size_t lost = 0;
    for (auto _ : *state) {
        if (!conn.send_datagram(out)) {
            state->SkipWithError("send_datagram failed");
            break;
        }
        auto d = co_await conn.recv_datagram();
        if (!d) {
            state->SkipWithError("recv_datagram failed");
            break;
        }
    }
    (void)lost;
    // Two datagrams per iteration, one each way. kIsRate divides by run time, so 50,000 iterations
    // in 1 s show 100,000 per second.
    state->counters["datagrams_per_s"] =
        benchmark::Counter(2.0 * static_cast<double>(state->iterations()), benchmark::Counter::kIsRate);
}

// Same setup as the other QUIC benchmarks: connect, accept, run the echo detached, then await the
// client loop before closing the server.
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
    // Awaited so the server closes only after ping_client returns.
    co_await asio::co_spawn(conn->executor(), ping_client(state, *conn), asio::use_awaitable);
    server.close(0, "done");
    (void)co_await server.wait_idle(std::chrono::milliseconds(1000));
}

void BM_QuicDatagram64B(benchmark::State& state) {
    // The range argument, 1 or 4 as registered with ArgName threads, is handed to run_on.
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return quic_body(st, ex); });
}
BENCHMARK(BM_QuicDatagram64B)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

// The same ping-pong over plain UDP sockets from UdpEcho, with its echo loop spawned on the server
// socket.
asio::awaitable<void> udp_body(benchmark::State* state, asio::any_io_executor ex) {
    auto pair = std::make_shared<UdpEcho>(ex);
    asio::co_spawn(ex, UdpEcho::echo(pair->server), asio::detached);
    // The reply buffer is 64 bytes, the same size as what is sent.
    std::vector<std::uint8_t> out(64, 0x42), in(64);
    asio::ip::udp::endpoint from;
    for (auto _ : *state) {
        co_await pair->client.async_send_to(asio::buffer(out), pair->server_addr, asio::use_awaitable);
        co_await pair->client.async_receive_from(asio::buffer(in), from, asio::use_awaitable);
    }
    state->counters["datagrams_per_s"] =
        benchmark::Counter(2.0 * static_cast<double>(state->iterations()), benchmark::Counter::kIsRate);
    // Closing both sockets cancels any asynchronous operation still pending on them.
    pair->server.close();
    pair->client.close();
}

void BM_RawUdpDatagram64B(benchmark::State& state) {
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return udp_body(st, ex); });
}
BENCHMARK(BM_RawUdpDatagram64B)->Arg(1)->Arg(4)->ArgName("threads")->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace skarvelons::bench
