// The dedicated server as a client meets it: the real executable on a port
// the system chooses, asked over loopback QUIC.

#include <gtest/gtest.h>

#include <csignal>

#include <string>
#include <vector>

#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"
#include "wire/info/info.hpp"
#include "wire/klev/init/request.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;
namespace init = skarvelons::wire::klev::init;
namespace discovery = skarvelons::net::discovery;

// Each test starts its own dedicated server executable with no game configs and talks to it
// through `KlevClient` over IPv4 and IPv6 loopback. Nothing, not even rate-limit buckets, carries
// over from one test to the next. Answers are checked together with the lines the server writes to
// stderr, which `wait_for_err` matches as substrings. A refused request comes back as the shared
// `understood` prefix followed by the server's reason. The last tests stop the server through
// closed stdin, the `exit` command and SIGINT, and check its exit status.
const std::string understood = "response: understod request but failed: ";

TEST(DedicatedServer, AnswersInfoWithItsBuildInformationOverIpv4AndIpv6) {
    DedicatedServer server({});
    KlevClient client;
    // Both families are asked in turn, so both "received request" lines must appear in the log
    // checked below.
    for (const auto& addr : {server.v4(), server.v6()}) {
        auto info = client.info(addr);
        ASSERT_TRUE(info) << info.error();
        // Equality with `this_build()` ties the server's answer to the build information of this
        // very test binary.
        EXPECT_EQ(*info, skarvelons::wire::info::Info::this_build());
    }
    // The IPv4 client arrived IPv4-mapped on the dual-stack socket: the
    // server names it by its plain IPv4 address.
    EXPECT_TRUE(server.child().wait_for_err("received request, addr = 127.0.0.1:"));
    EXPECT_TRUE(server.child().wait_for_err("received request, addr = [::1]:"));
    // Checked only after both waits, so the log already holds both request lines and none of them
    // may use the mapped form.
    EXPECT_EQ(server.child().err().find("::ffff:"), std::string::npos);
}

// Even with no games, Discover returns one source entry, the official one, with an empty server
// list.
TEST(DedicatedServer, WithoutGameServersDiscoverListsNothingAndPlayFindsNoServer) {
    DedicatedServer server({});
    KlevClient client;
    auto message = client.discover(server.v4());
    ASSERT_TRUE(message) << message.error();
    ASSERT_EQ(message->servers.size(), 1u);
    EXPECT_TRUE(message->servers.begin()->first.is_official());
    EXPECT_TRUE(message->servers.begin()->second.empty());

    // "default" is asked by name here; with no games, not even the fallback id has a server behind
    // it.
    auto joined = client.play(server.v4(), "default");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), understood + "no server matches game id");
}

TEST(DedicatedServer, PublishRequestsAreDisabledWithoutPublishing) {
    DedicatedServer server({});
    KlevClient client;
    // The server runs without publishing, so each publish variant is refused with its own reason
    // text.
    auto init_answer = client.request(server.v4(), init::request::Publish{init::publish::Init{.return_port = 4000, .host = {}, .key = {}}});
    ASSERT_FALSE(init_answer);
    EXPECT_EQ(init_answer.error(), understood + "publish-init requests disabled");
    auto subscribe = client.request(server.v4(), init::request::Publish{init::publish::Subscribe{}});
    ASSERT_FALSE(subscribe);
    EXPECT_EQ(subscribe.error(), understood + "publish-subscribe requests disabled");
}

TEST(DedicatedServer, RateLimitsPlayPerAddressBlockAndClass) {
    DedicatedServer server({});
    KlevClient client;
    // A Play bucket holds 16 requests from an empty start; the 17th spills.
    for (int i = 0; i < 16; ++i) {
        // These first 16 are understood and reach the game lookup, which fails. They still spend
        // the bucket: the limiter counts understood requests, not successful ones.
        auto joined = client.play(server.v4(), "x");
        ASSERT_FALSE(joined);
        ASSERT_EQ(joined.error(), understood + "no server matches game id") << "request " << i;
    }
    auto refused = client.play(server.v4(), "x");
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), understood + "rate limited");
    // A refused request is still answered as understood, which is why the second log line follows.
    EXPECT_TRUE(server.child().wait_for_err("rate limited, addr = 127.0.0.1:"));
    EXPECT_TRUE(server.child().wait_for_err("sending understood response, addr = 127.0.0.1:"));

    // Other classes keep their own buckets; Info is never limited.
    EXPECT_TRUE(client.discover(server.v4()));
    // Run against the same address right after Play's bucket ran dry, so any shared bucket would
    // make these fail.
    EXPECT_TRUE(client.info(server.v4()));

    // Other address blocks are not touched: 127.0.0.2 is a block of its own,
    // and so is ::1.
    KlevClient neighbour(asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.2"), 0));
    auto other = neighbour.play(server.v4(), "x");
    ASSERT_FALSE(other);
    EXPECT_EQ(other.error(), understood + "no server matches game id");
    // Same client, but it arrives from ::1, so it counts against another block.
    auto over_v6 = client.play(server.v6(), "x");
    ASSERT_FALSE(over_v6);
    EXPECT_EQ(over_v6.error(), understood + "no server matches game id");
}

TEST(DedicatedServer, AnswersMalformedRequestsWithoutTouchingTheLimiter) {
    DedicatedServer server({});
    KlevClient client;
    // A Play request of a version the server does not speak, 20 times: each
    // is answered with the supported version and none fills a bucket.
    for (int i = 0; i < 20; ++i) {
        // The request is built by hand, so it bypasses `KlevClient`'s own encoding and can carry a
        // version the server rejects.
        auto answer = client.run([&]() -> asio::awaitable<std::string> {
            auto config = skarvelons::net::quic::new_insecure(skarvelons::net::quic::TransportMode::Normal);
            auto conn = co_await client.endpoint().connect(server.v4(), *config, "localhost");
            if (!conn) co_return std::string("no connection");
            auto stream = co_await conn->open_stream();
            if (!stream) co_return std::string("no stream");
            // "klEv", body of 3 bytes: kind 0, version 3, empty payload.
            const std::vector<std::uint8_t> request{'k', 'l', 'E', 'v', 3, 0, 3, 0};
            (void)co_await stream->sender.write(request);
            (void)co_await stream->sender.flush();
            // Exactly 8 bytes, the length of the expected answer, so `read_exact` returns without
            // waiting for more.
            std::vector<std::uint8_t> head(8);
            auto read = co_await stream->receiver.read_exact(head);
            // Each failure step returns its own text, which can never equal the expected answer,
            // so the assertion shows where it stopped.
            if (!read) co_return std::string("no answer");
            co_return std::string(head.begin(), head.end());
        }());
        // "Klev", status 7, index 0, version 4, empty text.
        ASSERT_EQ(answer, std::string("Klev\x07\x00\x04\x00", 8));
    }
    // 20 malformed requests would have emptied a 16-request bucket if they were counted. Reaching
    // the lookup here shows none of them were.
    auto joined = client.play(server.v4(), "x");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), understood + "no server matches game id");
}

// A client connected but still silent: its connection waits in the intake.
skarvelons::net::quic::Connection connect_silently(KlevClient& client, const asio::ip::udp::endpoint& server) {
    namespace quic = skarvelons::net::quic;
    // On failure this returns a default-constructed `Connection`, which the caller's `ASSERT_TRUE`
    // treats as false.
    return client.run([&]() -> asio::awaitable<quic::Connection> {
        auto config = quic::new_insecure(quic::TransportMode::Normal);
        auto conn = co_await client.endpoint().connect(server, *config, "localhost");
        co_return conn ? *conn : quic::Connection();
    }());
}

TEST(DedicatedServer, EndOfConsoleInputClosesConnectionsAndExitsCleanly) {
    DedicatedServer server({});
    KlevClient client;
    auto connection = connect_silently(client, server.v4());
    ASSERT_TRUE(connection);
    // Closing stdin is the end of console input, and it starts the same shutdown as a command
    // would.
    server.child().close_stdin();
    // The silent connection is closed by the server itself, and the client waits up to 20 seconds
    // for that.
    auto reason = client.wait_closed(connection, std::chrono::seconds(20));
    ASSERT_TRUE(reason);
    EXPECT_EQ(reason->kind, skarvelons::net::quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(reason->code, 0u);
    EXPECT_EQ(reason->reason, "server shutting down");
    // Exit status 0 marks a clean shutdown, as opposed to the forced exit's 1.
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
    EXPECT_NE(server.child().err().find("Gracefully finishing any connections..."), std::string::npos);
}

TEST(DedicatedServer, ExitCommandShutsDown) {
    DedicatedServer server({});
    server.child().write_stdin("exit\n");
    EXPECT_EQ(server.child().wait(), 0) << server.child().err();
}

TEST(DedicatedServer, ThreeCtrlCPressesAreCountedAndTheFourthEndsTheProcess) {
    DedicatedServer server({});
    // The countdown goes 3, 2, 1, and each press must log its own remaining count before the next
    // signal is sent.
    for (int left = 3; left >= 1; --left) {
        server.child().signal(SIGINT);
        const std::string line = "Ctrl+C intercepted, repeat " + std::to_string(left) + " more time(s) to forcefully exit";
        ASSERT_TRUE(server.child().wait_for_err(line)) << server.child().err();
    }
    // Still serving.
    KlevClient client;
    // After three presses the server still answers Info, so the counted presses have not stopped
    // it.
    EXPECT_TRUE(client.info(server.v4()));
    server.child().signal(SIGINT);
    // The fourth press ends the process with status 1, not the clean 0.
    EXPECT_EQ(server.child().wait(), 1);
    EXPECT_NE(server.child().err().find("Forcefully exiting"), std::string::npos);
}

}  // namespace
