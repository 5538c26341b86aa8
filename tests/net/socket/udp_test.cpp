/*
 * Checks udp::create on real loopback sockets. A socket bound to the IPv6 any-address also
 * receives IPv4 traffic, which shows up with an IPv4-mapped source. A bind to a port already taken
 * returns the system error rather than a socket.
 */
#include "net/socket/udp.hpp"

#include <asio/io_context.hpp>
#include <gtest/gtest.h>

namespace skarvelons::net::socket {
namespace {

TEST(Udp, DualStackSocketReceivesIpv4) {
    asio::io_context ctx;
    // Port 0 lets the system choose a free port, which is read back on the next line.
    auto socket = udp::create(ctx.get_executor(), {asio::ip::address_v6::any(), 0});
    ASSERT_TRUE(socket.has_value()) << socket.error().message();
    const auto port = socket->local_endpoint().port();
    asio::ip::udp::socket sender(ctx, asio::ip::udp::v4());
    const char ping[] = "ping";
    sender.send_to(asio::buffer(ping, 4), {asio::ip::make_address("127.0.0.1"), port});
    char buf[16];
    asio::ip::udp::endpoint from;
    // Blocks on this thread; the loopback datagram has already been sent, so the call returns.
    const auto n = socket->receive_from(asio::buffer(buf), from);
    EXPECT_EQ(std::string(buf, n), "ping");
    EXPECT_TRUE(from.address().to_v6().is_v4_mapped());
}

TEST(Udp, BindFailureReturnsTheSystemError) {
    asio::io_context ctx;
    auto first = udp::create(ctx.get_executor(), {asio::ip::make_address("127.0.0.1"), 0});
    ASSERT_TRUE(first.has_value());
    // Same address and the first socket's port, so the bind must fail with address_in_use.
    auto second = udp::create(ctx.get_executor(), {asio::ip::make_address("127.0.0.1"), first->local_endpoint().port()});
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), std::errc::address_in_use);
}

}  // namespace
}  // namespace skarvelons::net::socket
