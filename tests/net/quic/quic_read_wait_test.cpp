// The endpoint's wait for a readable socket, which the reactor queues without
// re-arming the socket: a datagram is read wherever its arrival falls against
// the waits, the waits settle once the socket is dry, a close ends a wait with
// an error, and a context that ends drops the wait and what it holds.
#include "net/quic/detail/read_wait.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <gtest/gtest.h>

#include <array>
#include <chrono>
#include <memory>

namespace skarvelons::test {
namespace {

using net::quic::detail::ReadWait;
using udp = asio::ip::udp;

// Where a reader that was woken sends the next datagram to itself.
// (The reactor looks for readiness between handlers: a wait started a few
// handlers later starts after it saw the datagram arrive.)
enum class Next { BeforeWaiting, AfterWaiting, FromAnotherHandler, WaitingFromLaterHandler };

struct Reader : std::enable_shared_from_this<Reader> {
    static constexpr int total = 5;

    explicit Reader(asio::io_context& io, Next how)
        : io(io),
          socket(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)),
          peer(io, udp::endpoint(asio::ip::address_v4::loopback(), 0)),
          next(how) {
        socket.non_blocking(true);
    }

    asio::io_context& io;
    udp::socket socket;
    udp::socket peer;
    Next next;
    ReadWait<Reader> wait;
    int sent = 0;
    int received = 0;
    int wakeups = 0;
    std::error_code error;

    void send() {
        const char byte = 'x';
        peer.send_to(asio::buffer(&byte, 1), socket.local_endpoint());
        ++sent;
    }
    void start() { wait.start(socket, shared_from_this(), &Reader::ready); }

    static void ready(std::shared_ptr<Reader> r, std::error_code ec) {
        if (ec) {
            r->error = ec;
            return;
        }
        ++r->wakeups;
        std::array<char, 16> buf;
        for (;;) {  // read dry, as the endpoint does before it waits again
            std::error_code e;
            r->socket.receive(asio::buffer(buf), 0, e);
            if (e) break;
            ++r->received;
        }
        if (r->sent == total) {
            r->start();
            return;
        }
        switch (r->next) {
            case Next::BeforeWaiting:
                r->send();
                r->start();
                break;
            case Next::AfterWaiting:
                r->start();
                r->send();
                break;
            case Next::FromAnotherHandler:
                r->start();
                asio::post(r->io, [r] { r->send(); });
                break;
            case Next::WaitingFromLaterHandler:
                r->send();
                asio::post(r->io, [r] { asio::post(r->io, [r] { r->start(); }); });
                break;
        }
    }
};

// Runs one handler; a wait that never ends fails instead of hanging.
bool run_one(asio::io_context& io) { return io.run_one_for(std::chrono::seconds(30)) == 1; }

TEST(QuicReadWait, EveryDatagramIsReadWhereverItArrivesAgainstTheWaits) {
    for (const Next how :
         {Next::BeforeWaiting, Next::AfterWaiting, Next::FromAnotherHandler, Next::WaitingFromLaterHandler}) {
        SCOPED_TRACE(static_cast<int>(how));
        asio::io_context io;
        auto r = std::make_shared<Reader>(io, how);
        r->send();  // before the first wait
        r->start();
        while (r->received < Reader::total) ASSERT_TRUE(run_one(io)) << r->received << " read";
        EXPECT_EQ(r->received, Reader::total);
        // Dry now: at most one more wake-up (for an arrival announced after
        // it was read), then the wait stays queued.
        int extra = 0;
        while (io.poll_one() == 1 && extra < 100) ++extra;
        EXPECT_LE(extra, 1);
        EXPECT_LE(r->wakeups, Reader::total + 2);
        EXPECT_FALSE(r->error);
    }
}

TEST(QuicReadWait, ClosingTheSocketEndsTheWaitWithAnErrorAndReleasesItsOwner) {
    asio::io_context io;
    auto r = std::make_shared<Reader>(io, Next::BeforeWaiting);
    r->start();
    while (io.poll_one() == 1) {
    }
    EXPECT_EQ(r.use_count(), 2);  // the wait holds it
    r->socket.close();
    ASSERT_TRUE(run_one(io));
    EXPECT_EQ(r->error, asio::error::operation_aborted);
    EXPECT_EQ(r.use_count(), 1);
}

TEST(QuicReadWait, AContextThatEndsDropsTheWaitAndReleasesItsOwner) {
    std::weak_ptr<Reader> weak;
    {
        asio::io_context io;
        auto r = std::make_shared<Reader>(io, Next::BeforeWaiting);
        r->start();
        while (io.poll_one() == 1) {
        }
        weak = r;
        r.reset();
        ASSERT_FALSE(weak.expired());
    }
    EXPECT_TRUE(weak.expired());
}

}  // namespace
}  // namespace skarvelons::test
