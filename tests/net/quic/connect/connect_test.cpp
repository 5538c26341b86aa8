// Connecting by host text or by address, with the Security each gets.
#include "net/quic/connect.hpp"
#include "support/loopback.hpp"

namespace skarvelons::test {
namespace {

using net::quic::Security;
using net::address::AddressClass;

TEST(Connect, SecurityOfUnverifiedConnectionsByAddressClass) {
    // Only loopback counts as Secure for an unverified connection; a local network gives Local and
    // a global address Insecure.
    EXPECT_EQ(quic::unverified_security(AddressClass::Loopback), Security::Secure);
    EXPECT_EQ(quic::unverified_security(AddressClass::LocalNetwork), Security::Local);
    EXPECT_EQ(quic::unverified_security(AddressClass::Global), Security::Insecure);
}

// Three text shapes: with no resolved addresses, only the resolution failure; with one, that
// address's error after a colon; with several, the count and each error with its address in the
// order given.
TEST(Connect, FailureTexts) {
    EXPECT_EQ(quic::connect_failure_text("example.org", 0, {}),
              "failed connecting to \"example.org\", no socket adresses were resolved for domain name");
    EXPECT_EQ(quic::connect_failure_text("example.org", 1, {{"192.0.2.1", "timed out"}}),
              "failed connecting to \"example.org\": timed out");
    EXPECT_EQ(quic::connect_failure_text("example.org", 2, {{"2001:db8::1", "a"}, {"192.0.2.1", "b"}}),
              "failed connecting to \"example.org\", 2 socket addresses resolved and attempted for domain name, "
              "errors were: \"a\" from IP address `2001:db8::1`, \"b\" from IP address `192.0.2.1`");
}

TEST(Connect, LoopbackLiteralAndNameAreNotVerifiedAndSecure) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto client_ep = *quic::client_endpoint(ex);
        const auto port = server.local_address().port();
        // The IPv4 literal, the IPv6 literal and the name "localhost" are each expected to give a
        // Secure connection without certificate verification.
        for (std::string host : {"127.0.0.1", "::1", "localhost"}) {
            auto c = co_await quic::connect(client_ep, host, port, quic::TransportMode::Normal);
            CO_ASSERT_TRUE(c.has_value());
            EXPECT_EQ(c->security, Security::Secure) << host;
            c->connection.close(0, "");
        }
        server.close(0, "");
        client_ep.close(0, "");
    });
}

TEST(Connect, ByAddressReportsStartAndHandshakeFailures) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto client_ep = *quic::client_endpoint(ex);
        auto ok = co_await quic::connect_to_addr(client_ep, loopback4(server), quic::TransportMode::Normal);
        CO_ASSERT_TRUE(ok.has_value());
        ok->close(0, "");
        // Port 0 fails before any handshake, so the error carries the "failed starting connection"
        // prefix rather than a connect failure.
        auto bad = co_await quic::connect_to_addr(client_ep, {asio::ip::make_address("127.0.0.1"), 0},
                                                  quic::TransportMode::Normal);
        CO_ASSERT_FALSE(bad.has_value());
        EXPECT_EQ(bad.error().rfind("failed starting connection: ", 0), 0u) << bad.error();
        // A verifying connection to a self-signed server.
        auto refused = co_await quic::connect_to_addr_secure(client_ep, loopback4(server), "localhost",
                                                             quic::TransportMode::Normal);
        CO_ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error().rfind("failed connecting to 127.0.0.1:" + std::to_string(server.local_address().port()) + ": ", 0), 0u)
            << refused.error();
        server.close(0, "");
        client_ep.close(0, "");
    });
}

// The lookup gets the host as typed. An empty one names no host: it must
// not stand for this machine and reach a server listening here.
TEST(Connect, AnEmptyHostNamesNoHost) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto client_ep = *quic::client_endpoint(ex);
        // An empty host must not resolve to this machine; it has to fail at resolution.
        auto c = co_await quic::connect(client_ep, "", server.local_address().port(), quic::TransportMode::Normal);
        CO_ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error(), "failed DNS resolution of host \"\": Host not found (authoritative)");
        // The server saw no connection attempt, so the failure came before any packet reached it.
        EXPECT_EQ(server.connection_count(), 0u);
        server.close(0, "");
        client_ep.close(0, "");
    });
}

TEST(Connect, AllAddressesFailing) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto client_ep = *quic::client_endpoint(ex);
        // Port 0 cannot be connected to: the transport refuses to start.
        auto c = co_await quic::connect(client_ep, "127.0.0.1", 0, quic::TransportMode::Normal);
        CO_ASSERT_FALSE(c.has_value());
        // One resolved address, so the text follows the single-address form: the prefix, then that
        // address's own error.
        EXPECT_EQ(c.error().rfind("failed connecting to \"127.0.0.1\": ", 0), 0u) << c.error();
        client_ep.close(0, "");
    });
}

}  // namespace
}  // namespace skarvelons::test
