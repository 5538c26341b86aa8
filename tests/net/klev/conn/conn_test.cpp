// The handshake and framed items over real loopback QUIC.
#include "net/klev/conn/conn.hpp"
#include "net/klev/init/client.hpp"
#include "support/loopback.hpp"
#include "support/started.hpp"

#include <asio/detached.hpp>

namespace skarvelons::test {
namespace {

namespace conn = net::klev::conn;
namespace init = wire::klev::init;

// The server accepts the stream, reads the Discover request and sends a success response plus
// three items. The client then reads them with a 16-byte limit per item. Finally it checks an
// over-limit item and a stream the server finished.
TEST(KlevConn, HandshakeThenFramedItemsBothWays) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        conn::ConnectionHandle client(p.client), srv(p.server);

        // Started lets client_send run alongside the server side; its stream is available only
        // once the response has arrived.
        Started client_task(ex, conn::client_send(client, init::request::Discover{}));

        auto accepted = co_await srv.accept_stream();
        CO_ASSERT_TRUE(accepted.has_value());
        auto received = co_await conn::server_recv(accepted->receiver, std::move(accepted->sender));
        CO_ASSERT_TRUE(received.has_value());
        EXPECT_EQ(received->request, init::Request(init::request::Discover{}));
        CO_ASSERT_TRUE((co_await received->response.send_unflushed(init::RawResponse::success(0))).has_value());
        // The answer leaves with the first item.
        std::vector<std::uint32_t> items{1, 70000, 3};
        CO_ASSERT_TRUE((co_await received->response.sender().send_many(items)).has_value());

        auto stream = co_await client_task.get();
        CO_ASSERT_TRUE(stream.has_value());
        for (std::uint32_t want : items) {
            auto got = co_await stream->receiver.recv<std::uint32_t>(16);
            CO_ASSERT_TRUE(got.has_value());
            EXPECT_EQ(*got, want);
        }
        // An item over its limit is refused before its payload is read.
        CO_ASSERT_TRUE((co_await stream->sender.send(std::string(300, 'x'))).has_value());
        auto too_long = co_await accepted->receiver.recv<std::string>(256);
        CO_ASSERT_FALSE(too_long.has_value());
        EXPECT_EQ(too_long.error().to_string(), "deserialisation: too long, 303 > 256 bytes");

        // A stream the peer finished while the connection stays open.
        { auto dropped = std::move(received->response).into_sender(); }
        auto ended = co_await stream->receiver.recv<std::string>(256);
        CO_ASSERT_FALSE(ended.has_value());
        EXPECT_EQ(ended.error().to_string(), "disconnected");
        server.close(0, "");
    });
}

TEST(KlevConn, RefusalReachesTheClientAsResponse) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        conn::ConnectionHandle client(p.client);
        // The refusal text sent by understood() comes back inside the client's response error.
        Started client_task(ex, conn::client_send(client, init::request::Play{init::PlayRequest{}}));
        auto accepted = co_await conn::ConnectionHandle(p.server).accept_stream();
        CO_ASSERT_TRUE(accepted.has_value());
        auto received = co_await conn::server_recv(accepted->receiver, std::move(accepted->sender));
        CO_ASSERT_TRUE(received.has_value());
        (void)co_await received->response.understood("too many clients, limit is 2");
        auto result = co_await client_task.get();
        CO_ASSERT_FALSE(result.has_value());
        EXPECT_EQ(result.error().to_string(), "response: understod request but failed: too many clients, limit is 2");
        server.close(0, "");
    });
}

TEST(KlevConn, RequestThatNeverCompletesClosesTheConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto opened = co_await conn::ConnectionHandle(p.client).open_stream();
        CO_ASSERT_TRUE(opened.has_value());
        // Only these bytes are sent, so the request never completes and the server's 300 ms wait
        // runs out.
        CO_ASSERT_TRUE((co_await opened->sender.write(bytes("klEv"))).has_value());
        CO_ASSERT_TRUE((co_await opened->sender.flush()).has_value());

        auto accepted = co_await conn::ConnectionHandle(p.server).accept_stream();
        CO_ASSERT_TRUE(accepted.has_value());
        auto received =
            co_await conn::server_recv(accepted->receiver, std::move(accepted->sender), std::chrono::milliseconds(300));
        CO_ASSERT_FALSE(received.has_value());
        EXPECT_EQ(received.error().to_string(), "disconnected: request timed out");

        // The client learns why.
        std::uint8_t b;
        // The server closed the connection with its reason, so even a one-byte read fails and
        // reports that reason.
        auto r = co_await opened->receiver.read_exact(std::span(&b, 1));
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().to_string(), "disconnected: server closed, reason provided: request timed out");
        server.close(0, "");
    });
}

TEST(KlevConn, ConnectionCloseReasonsBecomeProtocolErrors) {
    using K = net::quic::CloseReason::Kind;
    struct Case {
        net::quic::CloseReason reason;
        std::string text;
    };
    const Case cases[] = {
        {{K::ApplicationClosed, 0, "server shutting down"},
         "disconnected: server closed, reason provided: server shutting down"},
        {{K::TimedOut, 0, ""}, "disconnected: connection timed out"},
        {{K::TransportError, 0x0a, "bad frame"}, "network error: peer violated QUIC protocol: bad frame"},
        {{K::ConnectionClosed, 0x0a, ""}, "network error: connection closed: closed by peer: 0xa"},
        {{K::Reset, 0, ""}, "network error: other QUIC error: reset by peer"},
    };
    // Each QUIC close reason maps to its protocol error; the codes are printed in hex, so 0x0a
    // appears as 0xa.
    for (const auto& c : cases) EXPECT_EQ(conn::from_close_reason(c.reason).to_string(), c.text);
}

}  // namespace
}  // namespace skarvelons::test
