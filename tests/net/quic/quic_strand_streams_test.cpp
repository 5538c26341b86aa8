// Stream reads and writes made by tasks on the connection's own executor
// (as the game's per-client tasks are) take the short path: done on the
// spot, without a hand-over. The bytes still arrive whole and in order, the
// ends are reported, and a writer still waits while too much is
// unacknowledged.
#include "net/quic/detail/engine.hpp"
#include "support/byte_pattern.hpp"
#include "support/loopback.hpp"

#include <asio/detached.hpp>

#include <algorithm>

namespace skarvelons::test {
namespace {

// Bytes a stream holds queued and not yet acknowledged (strand only).
std::uint64_t unacknowledged(const quic::Connection& conn, std::int64_t id) {
    const auto& streams = conn.state()->streams;
    auto it = streams.find(id);
    return it == streams.end() ? 0 : it->second->queued_end - it->second->acked;
}

// Echoes `total` bytes read in uneven pieces, exact and partial, then
// sees the end and ends its own side.
asio::awaitable<void> strand_echo(quic::Connection conn, std::size_t total, bool* end_seen) {
    auto s = co_await conn.accept_stream();
    if (!s) co_return;
    std::vector<std::uint8_t> buf(20000);
    std::size_t step = 1;
    while (total > 0) {
        std::size_t n = std::min({buf.size(), step, total});
        step = step * 7 % 19997 + 1;
        if (step % 3 == 0) {
            auto r = co_await s->receiver.read_some(std::span(buf.data(), n));
            if (!r || *r == 0) co_return;
            n = *r;
        } else {
            auto r = co_await s->receiver.read_exact(std::span(buf.data(), n));
            if (!r) co_return;
        }
        total -= n;
        auto w = co_await s->sender.write(std::span(buf.data(), n));
        if (!w) co_return;
    }
    auto end = co_await s->receiver.read_some(std::span(buf.data(), 1));
    *end_seen = end.has_value() && *end == 0;
    (void)co_await s->sender.finish();
}

struct StrandRun {
    bool on_strand = true;
    std::uint64_t most_unacknowledged = 0;  // after a write or flush returned
    std::vector<std::uint8_t> back;
    bool finished_reported = false;
};

asio::awaitable<void> strand_client(quic::Connection conn, const std::vector<std::uint8_t>* data, StrandRun* run) {
    auto s = co_await conn.open_stream();
    if (!s) co_return;
    auto note = [&] {
        run->on_strand = run->on_strand && conn.state()->strand.running_in_this_thread();
        run->most_unacknowledged = std::max(run->most_unacknowledged, unacknowledged(conn, s->sender.id()));
    };
    // One push of two high-water marks, then uneven pieces with flushes.
    const std::size_t big = 2 * static_cast<std::size_t>(quic::detail::send_high_water);
    auto w = co_await s->sender.write(std::span(data->data(), big));
    note();
    if (!w) co_return;
    std::size_t off = big, step = 1;
    while (off < data->size()) {
        const std::size_t n = std::min(data->size() - off, step);
        auto piece = co_await s->sender.write(std::span(data->data() + off, n));
        if (!piece) co_return;
        if (step % 2 == 0) {
            auto f = co_await s->sender.flush();
            if (!f) co_return;
        }
        note();
        off += n;
        step = step * 5 % 30011 + 1;
    }
    auto fin = co_await s->sender.finish();
    if (!fin) co_return;
    note();
    // Read back in uneven exact pieces; the last one runs past the end.
    run->back.resize(data->size());
    std::size_t got = 0, want = 1;
    while (got < run->back.size()) {
        const std::size_t n = std::min(run->back.size() - got, want);
        auto r = co_await s->receiver.read_exact(std::span(run->back.data() + got, n));
        if (!r) co_return;
        note();
        got += n;
        want = want * 3 % 12007 + 1;
    }
    std::array<std::uint8_t, 2> past{};
    auto end = co_await s->receiver.read_exact(past);
    run->finished_reported = !end && end.error().kind == quic::StreamError::Kind::Finished;
}

TEST(QuicStrandStreams, BytesArriveWholeEndsShowAndWritesWaitForAcknowledgements) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        // The client reads nothing until it has written everything, and the
        // echo writes back what it reads: the windows hold all of it.
        auto roomy = std::make_shared<quic::TransportConfig>(*short_idle(5000ms));
        roomy->max_stream_data = 4u << 20;
        roomy->max_data = 16u << 20;
        auto server = make_server(ex, roomy);
        auto p = co_await connect_pair(ex, server, insecure(roomy));
        CO_ASSERT_TRUE(p.client && p.server);
        const auto data = byte_pattern(3 * static_cast<std::size_t>(quic::detail::send_high_water) + 4321, 11);
        StrandRun run;
        bool echo_saw_end = false;
        asio::co_spawn(p.server.executor(), strand_echo(p.server, data.size(), &echo_saw_end), asio::detached);
        co_await asio::co_spawn(p.client.executor(), strand_client(p.client, &data, &run), asio::use_awaitable);
        EXPECT_TRUE(run.on_strand);
        EXPECT_TRUE(run.back == data);
        EXPECT_TRUE(run.finished_reported);
        EXPECT_TRUE(echo_saw_end);
        // Back-pressure: no write returned with more than the high-water
        // mark queued unacknowledged.
        EXPECT_GT(run.most_unacknowledged, 0u);
        EXPECT_LE(run.most_unacknowledged, quic::detail::send_high_water);
    });
}

}  // namespace
}  // namespace skarvelons::test
