// The publication server's connection back to a publisher: one limit for
// the handshake and the Subscribe together, its own and not the transport's
// shorter default; a closed port is refused at once.

#include "net/server/endpoint/publish/publication.hpp"

#include <chrono>
#include <string>

#include "net/quic/connect.hpp"
#include "support/loopback.hpp"

namespace skarvelons::test {
namespace {

using namespace net::server::endpoint::publish::publication;
using asio::ip::udp;
using Clock = std::chrono::steady_clock;

const asio::ip::address loopback = asio::ip::make_address("127.0.0.1");

// A port nobody holds any more: ICMP port unreachable answers there.
std::uint16_t closed_port() {
    asio::io_context io;
    udp::socket s(io, udp::endpoint(loopback, 0));
    return s.local_endpoint().port();
}

std::string text(const udp::endpoint& to) { return "127.0.0.1:" + std::to_string(to.port()); }

TEST(PublicationConnectBack, SilentPublisherGetsTheWholeLimitAndAClosedPortNone) {
    struct Case {
        std::string name;
        bool silent;  // else closed
        std::chrono::milliseconds limit;
        std::string detail;  // "{to}" stands for the publisher's address
    };
    const std::vector<Case> cases{
        {"a socket that reads nothing", true, 400ms, "publish-subscribe connection timed out"},
        // A limit that would fail the test by its wait: the refusal ends it.
        {"a closed port", false, 20000ms, "failed connecting to {to}: connection refused"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        run_loop([&c](asio::any_io_executor ex) -> asio::awaitable<void> {
            udp::socket silent(ex, udp::endpoint(loopback, 0));
            const udp::endpoint to(loopback, c.silent ? silent.local_endpoint().port() : closed_port());
            auto own = *quic::client_endpoint(ex);
            auto server = PublicationServer::start(ex, c.limit);
            wire::klev::init::Key key;
            const auto start = Clock::now();
            auto answered = co_await server->respond_publish_init(to, std::nullopt, key, own);
            const auto took = Clock::now() - start;
            CO_ASSERT_FALSE(answered.has_value());
            EXPECT_EQ(answered.error().kind, InitError::Kind::CannotConnectBack);
            std::string detail = c.detail;
            if (auto at = detail.find("{to}"); at != std::string::npos) detail.replace(at, 4, text(to));
            EXPECT_EQ(answered.error().detail, detail);
            if (c.silent) EXPECT_GE(took, c.limit);
            else EXPECT_LT(took, c.limit / 2);
            {
                std::lock_guard lock(server->map()->mutex);
                EXPECT_TRUE(server->map()->map.blocks.empty()) << "the reservation is kept";
            }
            server.reset();
            own.close(0, "");
        }, 30000ms);
    }
}

// The limit reaches the handshake: the transport's default (10 s) would end
// a connection back to a silent publisher before the 30 s it is given.
TEST(PublicationConnectBack, TheLimitBoundsTheHandshakeToo) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        EXPECT_EQ(PublicationServer::start(ex)->connect_back_limit(), std::chrono::seconds(30));
        EXPECT_LT(quic::DEFAULT_HANDSHAKE_TIMEOUT, CONNECT_BACK_LIMIT);

        udp::socket silent(ex, udp::endpoint(loopback, 0));
        auto own = *quic::client_endpoint(ex);
        const auto start = Clock::now();
        auto subscribed =
            co_await request_publish_subscribe(own, silent.local_endpoint(), std::nullopt, wire::klev::init::Key{}, 300ms);
        const auto took = Clock::now() - start;
        CO_ASSERT_FALSE(subscribed.has_value());
        EXPECT_EQ(subscribed.error().detail, "failed connecting to " + text(silent.local_endpoint()) + ": timed out");
        EXPECT_GE(took, 300ms);
        EXPECT_LT(took, quic::DEFAULT_HANDSHAKE_TIMEOUT / 2);
        own.close(0, "");
    });
}

}  // namespace
}  // namespace skarvelons::test
