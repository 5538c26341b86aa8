// The request deadline of the server endpoint runs from the completed
// handshake: a client that connects and never opens its request stream
// does not keep the connection.

#include <gtest/gtest.h>

#include <chrono>

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"

namespace {

namespace quic = skarvelons::net::quic;
using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;

using Connected = std::expected<quic::Connection, std::string>;

asio::awaitable<Connected> connect_only(quic::Endpoint endpoint, asio::ip::udp::endpoint server) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return std::unexpected(config.error());
    auto c = co_await endpoint.connect(server, *config, "localhost");
    if (!c) co_return std::unexpected(c.error().text);
    co_return std::move(*c);
}

TEST(RequestDeadline, AConnectionThatNeverOpensAStreamIsClosed) {
    DedicatedServer server({});
    KlevClient client;
    auto connection = client.run(connect_only(client.endpoint(), server.v4()));
    ASSERT_TRUE(connection) << connection.error();
    // The deadline is 10 s; the idle time-out (30 s) would come later.
    auto reason = client.wait_closed(*connection, std::chrono::seconds(25));
    ASSERT_TRUE(reason.has_value()) << "still open";
    EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(reason->reason, "request timed out");
}

}  // namespace
