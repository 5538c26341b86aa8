// An endpoint that could not run for a while (its process was stopped, its
// thread starved) finds, when it runs again, deadlines passed and packets
// waiting in its socket at once. A stopped client's own idle time-out has
// passed by then, and its server has long forgotten it: what the endpoint
// does first, reading what piled up or writing what the application queued,
// must not revive the connection for another idle period; it ends as timed
// out. The reactor hands over the socket before the timer, so the test
// stands in for it: inside one turn of the held endpoint thread the clock
// jumps and the late work runs before the timer's own handler can.
#include "net/quic/detail/engine.hpp"
#include "net/quic/detail/turn.hpp"
#include "net/runtime/runtime.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"

#include <poll.h>

#include <future>

namespace skarvelons::test {
namespace {

using quic::CloseReason;
using net::runtime::Runtime;

enum class LateWork { ReadPiledUpPacket, WriteQueuedDatagram };

// The client's close reason right after the late work, inside the same turn.
std::optional<CloseReason> after_late_work(const Pair& p, MovedClock& clock, LateWork work) {
    std::promise<std::optional<CloseReason>> seen;
    asio::post(p.client.executor(), [&] {
        auto c = p.client.state();
        auto e = c->ep.lock();
        if (work == LateWork::ReadPiledUpPacket) {
            // The server speaks while the client cannot listen.
            EXPECT_TRUE(p.server.send_datagram(bytes("late")).has_value());
            pollfd fd{e->socket.native_handle(), POLLIN, 0};
            EXPECT_EQ(::poll(&fd, 1, 5000), 1) << "the server's packet never reached the client's socket";
        }
        clock.advance(10s);  // well past the 2 s idle time-out
        quic::detail::Turn::run(c->strand, [&] {
            if (work == LateWork::ReadPiledUpPacket) (void)e->drain_socket();
            else EXPECT_TRUE(p.client.send_datagram(bytes("late")).has_value());
        });
        seen.set_value(p.client.close_reason());
    });
    return seen.get_future().get();
}

TEST(QuicOverdue, LateWorkAfterTheIdleTimeOutDoesNotReviveTheConnection) {
    for (LateWork work : {LateWork::ReadPiledUpPacket, LateWork::WriteQueuedDatagram}) {
        SCOPED_TRACE(work == LateWork::ReadPiledUpPacket ? "read" : "write");
        // The server on a context (and clock) of its own: only the client's
        // time jumps.
        Runtime server_side(1);
        auto server = make_server(server_side.executor(), short_idle(2000ms));
        run_loop([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            Pair p = co_await connect_pair(ex, server, insecure(short_idle(2000ms)));
            CO_ASSERT_TRUE(p.client && p.server);
            // A round trip: the client has heard from the server last.
            CO_ASSERT_TRUE(p.server.send_datagram(bytes("hello")).has_value());
            auto got = co_await p.client.recv_datagram();
            CO_ASSERT_TRUE(got.has_value());

            const auto why = after_late_work(p, clock_of(ex), work);
            CO_ASSERT_TRUE(why.has_value());
            EXPECT_EQ(why->kind, CloseReason::Kind::TimedOut) << why->to_string();
            p.client_ep.close(0, "");
        });
        server.close(0, "");
    }
}

}  // namespace
}  // namespace skarvelons::test
