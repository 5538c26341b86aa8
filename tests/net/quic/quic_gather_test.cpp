// A busy server reads its socket at intervals while datagrams keep coming
// (AcceptLimits::gather_for) and goes back to waiting for readiness when they
// stop. Here it gathers from its first connection, with a long interval, so
// that bursts, pauses and shut-downs all meet it in either mode.
#include "support/loopback.hpp"

#include <array>
#include <string>
#include <vector>

namespace skarvelons::test {
namespace {

constexpr auto gather = 20ms;

quic::Endpoint gathering_server(const asio::any_io_executor& ex) {
    quic::AcceptLimits limits;
    limits.gather_from_connections = 1;
    limits.gather_for = gather;
    auto ep = try_server_endpoint(ex, short_idle(5000ms), asio::ip::address_v6::any(), limits);
    EXPECT_TRUE(ep.has_value()) << (ep ? "" : ep.error());
    return *ep;
}

// One byte per write, each flushed: each leaves in a packet of its own.
asio::awaitable<bool> send_each(quic::Sender& s, const std::string& text) {
    for (char ch : text) {
        const std::array<std::uint8_t, 1> b{static_cast<std::uint8_t>(ch)};
        if (!co_await s.write(b) || !co_await s.flush()) co_return false;
    }
    co_return true;
}

asio::awaitable<std::string> read_text(quic::Receiver& r, std::size_t n) {
    std::vector<std::uint8_t> got(n);
    auto read = co_await r.read_exact(got);
    if (!read) co_return "(read failed)";
    co_return std::string(got.begin(), got.end());
}

struct Phase {
    const char* what;
    std::chrono::milliseconds pause;  // before each message
    int messages;
    int bytes_each;
};

TEST(QuicGather, EveryDatagramIsReadInBurstsAndAfterPausesLongerThanTheGathering) {
    const Phase phases[] = {
        {"a burst, read while gathering", 0ms, 1, 64},
        {"single messages after the gathering has ended", 3 * gather, 4, 1},
        {"messages spaced within the gathering", gather / 4, 8, 1},
        {"a burst again after a pause", 3 * gather, 1, 64},
    };
    run_loop([&phases](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = gathering_server(ex);
        auto pair = co_await connect_pair(ex, server);
        auto mine = co_await pair.client.open_stream();
        CO_ASSERT_TRUE(mine.has_value());
        int sent = 0;
        std::optional<quic::Stream> theirs;
        for (const Phase& p : phases) {
            SCOPED_TRACE(p.what);
            for (int m = 0; m < p.messages; ++m) {
                if (p.pause.count() > 0) co_await sleep_for(p.pause);
                std::string text;
                for (int i = 0; i < p.bytes_each; ++i) text.push_back(static_cast<char>('a' + (sent + i) % 26));
                const std::string datagram = "d" + std::to_string(sent);
                CO_ASSERT_TRUE(pair.client.send_datagram(bytes(datagram)).has_value());
                CO_ASSERT_TRUE(co_await send_each(mine->sender, text));
                sent += p.bytes_each;
                if (!theirs) {
                    auto accepted = co_await pair.server.accept_stream();
                    CO_ASSERT_TRUE(accepted.has_value());
                    theirs = std::move(*accepted);
                }
                EXPECT_EQ(co_await read_text(theirs->receiver, text.size()), text);
                auto got = co_await pair.server.recv_datagram();
                CO_ASSERT_TRUE(got.has_value());
                EXPECT_EQ(std::string(got->begin(), got->end()), datagram);
                // The answer goes back through a gathering read of the
                // acknowledgements too.
                CO_ASSERT_TRUE(co_await send_each(theirs->sender, text));
                EXPECT_EQ(co_await read_text(mine->receiver, text.size()), text);
            }
        }
        pair.client.close(0, "done");
        server.close(0, "done");
    });
}

// The endpoint closes (and the test loop ends) while it is between two
// gathering reads.
TEST(QuicGather, ClosingWhileGatheringEndsTheEndpoint) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = gathering_server(ex);
        auto pair = co_await connect_pair(ex, server);
        for (int i = 0; i < 16; ++i) {
            CO_ASSERT_TRUE(pair.client.send_datagram(bytes("x")).has_value());
        }
        auto got = co_await pair.server.recv_datagram();
        CO_ASSERT_TRUE(got.has_value());
        server.close(0, "bye");
        pair.client_ep.close(0, "bye");
    });
}

}  // namespace
}  // namespace skarvelons::test
