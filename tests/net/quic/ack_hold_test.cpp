// Acknowledgements held back for the next packet with data
// (TransportConfig::ack_hold), watched through a UDP relay between client and
// server that counts the datagrams of each direction.
#include "support/counting_relay.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"

#include <array>

namespace skarvelons::test {
namespace {

// Copies a 30 s idle config and sets only `ack_hold`; the server gets the case's hold while the
// client always uses 0 ms.
std::shared_ptr<const quic::TransportConfig> hold_transport(std::chrono::milliseconds hold) {
    auto t = std::make_shared<quic::TransportConfig>(*short_idle(30000ms));
    t->ack_hold = hold;
    return t;
}

asio::awaitable<bool> read_byte(quic::Receiver& r) {
    std::array<std::uint8_t, 1> b{};
    auto got = co_await r.read_exact(b);
    co_return got.has_value();
}

// Flushing after each one-byte write puts each message in a datagram of its own, which the up
// counts rely on.
asio::awaitable<bool> send_byte(quic::Sender& s) {
    const std::array<std::uint8_t, 1> b{7};
    auto w = co_await s.write(b);
    if (!w) co_return false;
    auto f = co_await s.flush();
    co_return f.has_value();
}

struct HoldCase {
    const char* what;
    std::chrono::milliseconds hold;  // the server's
    int messages;                    // one byte each, each in a packet of its own
    bool acked_alone;                // an ACK-only packet comes back before any answer
};

TEST(QuicAckHold, AnAcknowledgementWaitsForTheAnswerWithinItsLimits) {
    // In the third case the 10 s hold is not waited out: with four packets unacknowledged the
    // server is expected to send an ACK-only packet anyway, while the last case's 250 ms hold runs
    // out under the 300 ms the clock is moved.
    const HoldCase cases[] = {
        {"no hold: the acknowledgement leaves on its own", 0ms, 1, true},
        {"held: the answer carries it", 10000ms, 1, false},
        {"four packets waiting are acknowledged at once", 10000ms, 4, true},
        {"the hold ends without an answer", 250ms, 1, true},
    };
    for (const HoldCase& c : cases) {
        SCOPED_TRACE(c.what);
        run_loop([&c](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = make_server(ex, hold_transport(c.hold));
            auto relay = CountingRelay::start(ex, loopback4(server));

            auto client_ep = *quic::client_endpoint(ex);
            auto client = co_await client_ep.connect(relay->address(), insecure(hold_transport(0ms)),
                                                     "localhost");
            CO_ASSERT_TRUE(client.has_value());
            auto accepted = co_await server.accept();
            CO_ASSERT_TRUE(accepted.has_value());
            auto opened = co_await client->open_stream();
            CO_ASSERT_TRUE(opened.has_value());
            // One round trip both ways before counting, so handshake traffic and the stream's
            // opening are already acknowledged.
            CO_ASSERT_TRUE(co_await send_byte(opened->sender));
            auto theirs = co_await accepted->accept_stream();
            CO_ASSERT_TRUE(theirs.has_value());
            CO_ASSERT_TRUE(co_await read_byte(theirs->receiver));
            CO_ASSERT_TRUE(co_await send_byte(theirs->sender));
            CO_ASSERT_TRUE(co_await read_byte(opened->receiver));
            // Waiting for silence makes the counts below a clean baseline.
            CO_ASSERT_TRUE(co_await relay->until_quiet(server));

            const std::size_t up0 = relay->up();
            const std::size_t down0 = relay->down();
            for (int i = 0; i < c.messages; ++i) {
                CO_ASSERT_TRUE(co_await send_byte(opened->sender));
                CO_ASSERT_TRUE(co_await read_byte(theirs->receiver));
            }
            // Client-to-server datagrams must equal the messages: the client's own ACKs do not add
            // packets here.
            EXPECT_EQ(relay->up() - up0, static_cast<std::size_t>(c.messages));
            if (c.acked_alone) {
                // A hold ends by the endpoints' clock, which moves on here.
                co_await pass_time(server, c.hold + 50ms, 10ms, [&] { return relay->down() > down0; });
                const bool acked = co_await eventually_co([&] { return relay->down() > down0; });
                EXPECT_TRUE(acked);
            } else {
                // 300 ms is well inside the 10 s hold, so any datagram down would be an ACK sent
                // without an answer.
                co_await pass_time(server, 300ms, 10ms);
                EXPECT_EQ(relay->down(), down0) << "an acknowledgement left before the answer";
                CO_ASSERT_TRUE(co_await send_byte(theirs->sender));
                CO_ASSERT_TRUE(co_await read_byte(opened->receiver));
                CO_ASSERT_TRUE(co_await relay->until_quiet(server));
                // Exactly one datagram down, the answer, which must have carried the pending
                // acknowledgement.
                EXPECT_EQ(relay->down() - down0, 1u) << "the answer did not carry the acknowledgement";
            }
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
