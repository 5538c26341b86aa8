/*
 * Tests the multiplayer join coroutine on a two-thread runtime. One attempt targets a UDP socket
 * that never answers and must fail with a time-out at the given limit. The other passes an
 * endpoint that already failed and expects that error back unchanged. MultiplayerJoiner spawns the
 * coroutine and blocks on a future for its result.
 */
#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/ip/udp.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <string>

#include "net/client/multiplayer.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/runtime.hpp"

namespace {
using namespace skarvelons;
using skarvelons::net::client::JoinedMatch;

struct MultiplayerJoiner {
    skarvelons::net::runtime::Runtime runtime{2};

    std::expected<JoinedMatch, std::string> join(std::expected<skarvelons::net::quic::Endpoint, std::string> endpoint,
                                                 std::uint16_t port, std::chrono::milliseconds limit) {
        // get blocks the test thread until the coroutine finishes on the runtime's threads.
        return asio::co_spawn(runtime.executor(),
                              skarvelons::net::client::multiplayer(std::move(endpoint), "127.0.0.1", port, skarvelons::wire::PlayRequest{},
                                                       false, limit),
                              asio::use_future)
            .get();
    }
};

TEST(ClientMultiplayer, AServerThatNeverAnswersEndsTheAttemptAtTheLimit) {
    MultiplayerJoiner j;
    // A UDP socket that takes every datagram and answers none.
    asio::io_context io;
    // The socket is bound so the port is taken, but it is never read, so the client's packets get
    // no reply.
    asio::ip::udp::socket silent(io, asio::ip::udp::endpoint(asio::ip::address_v4::loopback(), 0));
    const std::uint16_t port = silent.local_endpoint().port();
    auto endpoint = skarvelons::net::quic::client_endpoint(j.runtime.executor());
    ASSERT_TRUE(endpoint.has_value()) << endpoint.error();
    auto joined = j.join(*endpoint, port, std::chrono::milliseconds(300));
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), "connection timed out");
    // The endpoint is closed and then awaited idle for up to 5 seconds before the test ends and
    // the runtime is destroyed.
    endpoint->close(0, "");
    asio::co_spawn(j.runtime.executor(), endpoint->wait_idle(std::chrono::seconds(5)), asio::use_future).get();
}

TEST(ClientMultiplayer, AMissingEndpointIsTheError) {
    MultiplayerJoiner j;
    // The endpoint's error string comes back as the join error itself.
    auto joined = j.join(std::unexpected(std::string("no endpoint: bind failed")), 4080, std::chrono::seconds(10));
    ASSERT_FALSE(joined.has_value());
    EXPECT_EQ(joined.error(), "no endpoint: bind failed");
}

}  // namespace
