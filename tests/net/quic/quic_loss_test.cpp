// Streams through a relay that loses datagrams: every byte still arrives, in
// order, and the stream's end follows. Small answers written while lost data
// waits for retransmission share packets with it; where assertions run, the
// engine checks that no write ends while the library still holds a packet.
#include "support/byte_pattern.hpp"
#include "support/counting_relay.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"

#include <asio/detached.hpp>

#include <array>
#include <functional>
#include <vector>

namespace skarvelons::test {
namespace {

// Echoes what arrives on the first stream, a piece at a time.
asio::awaitable<void> echo_pieces(quic::Connection conn) {
    auto s = co_await conn.accept_stream();
    if (!s) co_return;
    std::array<std::uint8_t, 1500> buf;
    for (;;) {
        auto n = co_await s->receiver.read_some(buf);
        if (!n || *n == 0) break;
        if (!co_await s->sender.write(std::span(buf.data(), *n))) co_return;
        if (!co_await s->sender.flush()) co_return;
    }
    (void)co_await s->sender.finish();
}

struct LossCase {
    const char* what;
    std::function<bool(bool up, std::size_t n)> lose;
};

TEST(QuicLoss, EchoedMessagesArriveWholeWhenDatagramsAreLost) {
    const LossCase cases[] = {
        {"every fifth datagram each way", [](bool up, std::size_t n) { return n % 5 == (up ? 2u : 4u); }},
        {"a run of the server's packets", [](bool up, std::size_t n) { return !up && n >= 10 && n < 25; }},
        {"a run of the client's packets", [](bool up, std::size_t n) { return up && n >= 5 && n < 15; }},
        {"every other packet to the client for a while", [](bool up, std::size_t n) { return !up && n < 60 && n % 2 == 0; }},
    };
    // Small messages between larger ones: small answers go out while the
    // larger ones' lost packets wait for retransmission.
    const std::size_t sizes[] = {40, 40, 3000, 40, 9000, 40, 700, 40};
    std::size_t total = 0;
    for (int round = 0; round < 4; ++round)
        for (std::size_t n : sizes) total += n;
    const auto data = byte_pattern(total, 11);

    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.what);
        run_loop([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = make_server(ex);
            auto relay = CountingRelay::start(ex, loopback4(server));
            auto client_ep = *quic::client_endpoint(ex);
            auto client = co_await client_ep.connect(relay->address(), insecure(), "localhost");
            CO_ASSERT_TRUE(client.has_value());
            auto accepted = co_await server.accept();
            CO_ASSERT_TRUE(accepted.has_value());
            asio::co_spawn(ex, echo_pieces(*accepted), asio::detached);
            auto opened = co_await client->open_stream();
            CO_ASSERT_TRUE(opened.has_value());
            relay->drop_when(c.lose);

            // Each round's messages are written (and flushed) one after
            // another, then their echo is read whole.
            std::size_t off = 0;
            for (int round = 0; round < 4; ++round) {
                const std::size_t begin = off;
                for (std::size_t n : sizes) {
                    CO_ASSERT_TRUE(co_await opened->sender.write(std::span(data.data() + off, n)));
                    CO_ASSERT_TRUE(co_await opened->sender.flush());
                    off += n;
                }
                std::vector<std::uint8_t> back(off - begin);
                CO_ASSERT_TRUE((co_await opened->receiver.read_exact(back)).has_value());
                EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + static_cast<std::ptrdiff_t>(begin)))
                    << "round " << round;
            }
            CO_ASSERT_TRUE(co_await opened->sender.finish());
            std::array<std::uint8_t, 1> extra;
            auto end = co_await opened->receiver.read_some(extra);
            CO_ASSERT_TRUE(end.has_value());
            EXPECT_EQ(*end, 0u);

            client->close(0, "");
            client_ep.close(0, "");
            server.close(0, "");
            co_await settle(server);  // the closes cross the relay
            relay->close();
        });
    }
}

}  // namespace
}  // namespace skarvelons::test
