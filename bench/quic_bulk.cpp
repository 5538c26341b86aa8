// Bulk transfer on one QUIC stream (16 MiB per iteration, timed until the
// receiver has it all), beside raw UDP carrying 1200-byte datagrams as fast
// as a blocking sender can push them to a blocking receiver.
#include "quic_bench.hpp"

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>

namespace skarvelons::bench {
namespace {

// Bytes per timed iteration: 16 << 20 = 16,777,216.
constexpr std::size_t transfer = 16u << 20;
// 64 KiB per write, so one transfer is 16,777,216 / 65,536 = 256 writes.
constexpr std::size_t piece = 64u << 10;

// Serves streams one after another. It drains each one until read_some fails or returns 0, then
// replies with one byte and finishes its side. It returns when accept_stream yields no stream.
asio::awaitable<void> sink_server(quic::Connection conn) {
    std::vector<std::uint8_t> buf(piece);
    for (;;) {
        auto s = co_await conn.accept_stream();
        if (!s) co_return;
        for (;;) {
            auto n = co_await s->receiver.read_some(buf);
            if (!n || *n == 0) break;
        }
        const std::uint8_t done = 1;
        (void)co_await s->sender.write(std::span(&done, 1));
        (void)co_await s->sender.finish();
    }
}

asio::awaitable<void> bulk_client(benchmark::State* state, quic::Connection conn) {
    std::vector<std::uint8_t> out(piece, 0x77);
    const double cpu_start = process_cpu_seconds();
    for (auto _ : *state) {
        const auto start = std::chrono::steady_clock::now();
        auto s = co_await conn.open_stream();
        if (!s) {
            state->SkipWithError("open_stream failed");
            break;
        }
        for (std::size_t sent = 0; sent < transfer; sent += piece) (void)co_await s->sender.write(out);
        (void)co_await s->sender.finish();
        std::uint8_t done = 0;
        // The server sends this byte only once its read loop has ended, so the timed span covers
        // delivery rather than only buffering on the sending side.
        auto r = co_await s->receiver.read_exact(std::span(&done, 1));
        if (!r) {
            state->SkipWithError("no completion byte");
            break;
        }
        // UseManualTime makes these spans the reported iteration times.
        state->SetIterationTime(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    state->counters["cpu_ms_per_16MiB"] = cpu_per_iteration(*state, cpu_start) * 1e3;
    state->SetBytesProcessed(static_cast<std::int64_t>(state->iterations() * transfer));
}

// The sink runs detached on the accepted connection. Awaiting the client coroutine keeps the
// server open until the benchmark loop ends.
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
    asio::co_spawn(accepted->executor(), sink_server(*accepted), asio::detached);
    co_await asio::co_spawn(conn->executor(), bulk_client(state, *conn), asio::use_awaitable);
    // Closed after bulk_client returns; wait_idle allows up to 1 s.
    server.close(0, "done");
    (void)co_await server.wait_idle(std::chrono::milliseconds(1000));
}

void BM_QuicBulk(benchmark::State& state) {
    run_on(static_cast<int>(state.range(0)), [st = &state](asio::any_io_executor ex) { return quic_body(st, ex); });
}
BENCHMARK(BM_QuicBulk)->Arg(1)->Arg(4)->ArgName("threads")->UseManualTime()->MinTime(2.0);

// Raw UDP: what the receiver gets per second; datagrams the kernel drops
// are not counted. Both sides batch 32 datagrams per system call
// (sendmmsg/recvmmsg), the ceiling a UDP transport on this machine can reach.
void BM_RawUdpBulk1200B(benchmark::State& state) {
    int rx = ::socket(AF_INET, SOCK_DGRAM, 0), tx = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Asks for a 4 MiB (4,194,304-byte) receive buffer so that fewer bursts are dropped before the
    // receiver reads them.
    int big = 4 << 20;
    ::setsockopt(rx, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(rx, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    // Bound to port 0, so the system chose the port. getsockname writes that port back into addr,
    // which the sender uses as its destination.
    socklen_t len = sizeof addr;
    ::getsockname(rx, reinterpret_cast<sockaddr*>(&addr), &len);
    // A 200 ms receive timeout makes recvmmsg return now and then, so the receiver can see that
    // sending is false and leave. Without it, join could block after the last datagram.
    timeval tv{0, 200000};
    ::setsockopt(rx, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    std::int64_t total = 0;
    const double cpu_start = process_cpu_seconds();
    for (auto _ : state) {
        std::atomic<bool> sending{true};
        std::int64_t got = 0;
        // Iteration time runs from the first received batch to the last, so the final timeout wait
        // is left out.
        std::chrono::steady_clock::time_point first{}, last{};
        std::thread receiver([&] {
            constexpr int batch = 32;
            std::vector<char> buf(batch * 2048);
            mmsghdr msgs[batch];
            iovec iov[batch];
            for (;;) {
                // Rebuilt before each call; each slot gets its own 2048-byte part of buf.
                for (int i = 0; i < batch; ++i) {
                    iov[i] = iovec{buf.data() + i * 2048, 2048};
                    msgs[i] = mmsghdr{};
                    msgs[i].msg_hdr.msg_iov = &iov[i];
                    msgs[i].msg_hdr.msg_iovlen = 1;
                }
                int n = ::recvmmsg(rx, msgs, batch, 0, nullptr);
                if (n <= 0) {
                    if (!sending) break;
                    continue;
                }
                if (got == 0) first = std::chrono::steady_clock::now();
                for (int i = 0; i < n; ++i) got += msgs[i].msg_len;
                last = std::chrono::steady_clock::now();
            }
        });
        std::vector<char> out(1200, 0x33);
        {
            constexpr int batch = 32;
            mmsghdr msgs[batch];
            // All 32 headers share this iovec, so each sendmmsg sends the same 1200 bytes 32
            // times.
            iovec iov{out.data(), out.size()};
            for (int i = 0; i < batch; ++i) {
                msgs[i] = mmsghdr{};
                msgs[i].msg_hdr.msg_name = &addr;
                msgs[i].msg_hdr.msg_namelen = sizeof addr;
                msgs[i].msg_hdr.msg_iov = &iov;
                msgs[i].msg_hdr.msg_iovlen = 1;
            }
            // Advances by 32 × 1200 = 38,400 bytes per call whatever sendmmsg returns, which comes
            // to 437 calls and 16,780,800 bytes.
            for (std::size_t sent = 0; sent < transfer; sent += batch * out.size()) ::sendmmsg(tx, msgs, batch, 0);
        }
        sending = false;
        receiver.join();
        total += got;
        // With nothing received, both time points keep their default and last - first is 0; the
        // 1e-9 s floor keeps the time positive.
        state.SetIterationTime(std::max(1e-9, std::chrono::duration<double>(last - first).count()));
    }
    state.counters["cpu_ms_per_16MiB"] = cpu_per_iteration(state, cpu_start) * 1e3;
    state.SetBytesProcessed(total);
    ::close(rx);
    ::close(tx);
}
BENCHMARK(BM_RawUdpBulk1200B)->UseManualTime()->MinTime(2.0);

}  // namespace
}  // namespace skarvelons::bench
