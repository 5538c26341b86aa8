// Real endpoints over loopback: handshakes, streams, priorities, datagrams,
// time-outs, keep-alive, close reasons and the bound on waiting for idle.
#include "loopback.hpp"
#include "net/utils/wait_idle.hpp"

#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <numeric>

namespace skarvelons::test {
namespace {

using quic::CloseReason;
using quic::StreamError;

// Deterministic bytes for a given seed: each byte is the low 8 bits of the state after three
// shift-xor steps. The expected data can therefore be regenerated and compared byte for byte.
std::vector<std::uint8_t> pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return v;
}

// Reads until read_some returns 0, the end of the stream, or an error; an error fails the test and
// ends the loop with what was read so far.
asio::awaitable<std::string> read_all(quic::Receiver& r) {
    std::string out;
    std::array<std::uint8_t, 3000> buf;
    for (;;) {
        auto n = co_await r.read_some(buf);
        EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().to_string());
        if (!n || *n == 0) break;
        out.append(reinterpret_cast<char*>(buf.data()), *n);
    }
    co_return out;
}

TEST(QuicHandshake, NonVerifyingClientAcceptsSelfSignedCertificate) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        EXPECT_TRUE(p.client);
        EXPECT_TRUE(p.server);
        EXPECT_FALSE(p.client.close_reason().has_value());
        // The server sees the client endpoint's own port as the remote port, which shows the
        // connection pairs the two endpoints.
        EXPECT_EQ(p.server.remote_address().port(), p.client_ep.local_address().port());
        EXPECT_GT(p.client.rtt().count(), 0);
    });
}

TEST(QuicHandshake, VerifyingClientRefusesSelfSignedWithUnknownAuthority) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto client_ep = *quic::client_endpoint(ex);
        // Created with true, the verifying client of this test's name, so the server's self-signed
        // certificate must be refused.
        auto cfg = quic::ClientConfig::create(true, short_idle(2000ms));
        EXPECT_TRUE(cfg.has_value());
        auto c = co_await client_ep.connect(loopback4(server), *cfg, "localhost");
        EXPECT_FALSE(c.has_value());
        if (c) co_return;
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Handshake);
        CO_ASSERT_TRUE(c.error().reason.has_value());
        EXPECT_TRUE(c.error().reason->is_unknown_ca()) << c.error().text;
        EXPECT_EQ(c.error().reason->code, 0x130u);
        // The refused handshake leaves the server with at most one connection.
        EXPECT_EQ(server.connection_count() <= 1, true);
    });
}

TEST(QuicHandshake, StartFailuresAreReportedWithoutWaiting) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto client_ep = *quic::client_endpoint(ex);
        // Port 0, and then an empty server name, both fail with kind Start rather than waiting for
        // a handshake time-out.
        auto c = co_await client_ep.connect({asio::ip::make_address("127.0.0.1"), 0}, insecure(), "localhost");
        CO_ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Start);
        c = co_await client_ep.connect({asio::ip::make_address("127.0.0.1"), 9}, insecure(), "");
        CO_ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Start);
    });
}

TEST(QuicStreams, BothSidesOpenStreamsAndSeeTheirEnds) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // Client-opened stream: request and response.
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        EXPECT_TRUE((co_await cs->sender.write(std::string_view("hello"))).has_value());
        // The flush sends the bytes, which lets the server's accept_stream below complete.
        EXPECT_TRUE((co_await cs->sender.flush()).has_value());
        auto ss = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(ss.has_value());
        std::array<std::uint8_t, 5> got{};
        EXPECT_TRUE((co_await ss->receiver.read_exact(got)).has_value());
        EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
        EXPECT_TRUE((co_await ss->sender.write(std::string_view("world!"))).has_value());
        // finish ends the server's send side, so read_all on the client stops at "world!" instead
        // of waiting.
        EXPECT_TRUE((co_await ss->sender.finish()).has_value());
        EXPECT_EQ(co_await read_all(cs->receiver), "world!");

        // Server-opened stream: the client accepts it once data arrives.
        auto so = co_await p.server.open_stream();
        CO_ASSERT_TRUE(so.has_value());
        EXPECT_TRUE((co_await so->sender.write(std::string_view("from server"))).has_value());
        EXPECT_TRUE((co_await so->sender.finish()).has_value());
        auto ca = co_await p.client.accept_stream();
        CO_ASSERT_TRUE(ca.has_value());
        EXPECT_EQ(co_await read_all(ca->receiver), "from server");

        // read_exact past the end reports Finished.
        std::array<std::uint8_t, 4> more{};
        // The stream has been read to its end, so even a 4-byte exact read fails with Finished
        // rather than returning a short read.
        auto r = co_await ca->receiver.read_exact(more);
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, StreamError::Kind::Finished);
    });
}

TEST(QuicStreams, BulkDataArrivesIntactBothWays) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // 3 MiB plus 123 bytes, 3145851 in all, so the tail is not a multiple of the echo's
        // 5000-byte buffer.
        const auto data = pattern(3 * 1024 * 1024 + 123, 7);
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        // Echo on the server in its own task.
        asio::co_spawn(
            ex,
            [](quic::Connection conn) -> asio::awaitable<void> {
                auto s = co_await conn.accept_stream();
                if (!s) co_return;
                std::array<std::uint8_t, 5000> buf;
                for (;;) {
                    auto n = co_await s->receiver.read_some(buf);
                    if (!n || *n == 0) break;
                    if (!co_await s->sender.write(std::span(buf.data(), *n))) break;
                }
                (void)co_await s->sender.finish();
            }(p.server),
            asio::detached);
        // Writing runs in its own task, so the test can read the echo back while data is still
        // being sent.
        asio::co_spawn(
            ex,
            [](quic::Sender& out, const std::vector<std::uint8_t>& d) -> asio::awaitable<void> {
                // Uneven pieces cross buffer and chunk boundaries.
                std::size_t off = 0, step = 1;
                while (off < d.size()) {
                    const std::size_t n = std::min(d.size() - off, step);
                    if (!co_await out.write(std::span(d.data() + off, n))) co_return;
                    off += n;
                    // The next piece size cycles within 1..20011: from 1 it goes 8, 57, 400, 2801,
                    // 19608, 17191.
                    step = step * 7 % 20011 + 1;
                }
                (void)co_await out.finish();
            }(cs->sender, data),
            asio::detached);
        std::vector<std::uint8_t> back(data.size());
        EXPECT_TRUE((co_await cs->receiver.read_exact(back)).has_value());
        EXPECT_TRUE(back == data);
        std::array<std::uint8_t, 1> extra;
        // A 0-byte read right after the full read_exact shows the echo ended exactly at the data's
        // length.
        auto end = co_await cs->receiver.read_some(extra);
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, 0u);
    });
}

}  // namespace
}  // namespace skarvelons::test
