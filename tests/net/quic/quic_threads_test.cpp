// QUIC operations awaited from other executors on a multi-threaded runtime:
// every step of an operation runs on its endpoint's strand, and cancelling
// the awaiting coroutine (dropping a Task, losing a connect race) reaches the
// operation on that strand. Races here show as sanitizer reports.
#include "net/quic/connect.hpp"
#include "net/quic/detail/event.hpp"
#include "net/quic/detail/on_strand.hpp"
#include "net/runtime/runtime.hpp"
#include "net/runtime/task.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"

#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <future>
#include <random>
#include <thread>

namespace skarvelons::test {
namespace {

using skarvelons::net::runtime::Runtime;
using skarvelons::net::runtime::task::Task;
namespace detail = quic::detail;

template <class T>
T block_on(Runtime& rt, asio::awaitable<T> body) {
    auto f = asio::co_spawn(rt.executor(), std::move(body), asio::use_future);
    if (f.wait_for(std::chrono::seconds(30)) != std::future_status::ready) {
        ADD_FAILURE() << "timed out";
        std::abort();
    }
    return f.get();
}

// ---- on_strand itself ----

struct Probe {
    explicit Probe(detail::Strand s) : strand(std::move(s)) {}
    detail::Strand strand;
    detail::Event ev;
    std::atomic<int> off_strand{0};
    std::atomic<int> steps{0};
};

asio::awaitable<bool> waits_twice(Probe* p) {
    for (int i = 0; i < 2; ++i) {
        if (!p->strand.running_in_this_thread()) ++p->off_strand;
        std::error_code ec;
        co_await p->ev.async_wait(asio::any_io_executor(p->strand), asio::redirect_error(asio::use_awaitable, ec));
        if (!p->strand.running_in_this_thread()) ++p->off_strand;
        ++p->steps;
    }
    co_return true;
}

// Suspends once: a co_spawn that switched context completes its caller inline.
asio::awaitable<bool> a_moment() {
    asio::steady_timer t(co_await asio::this_coro::executor, 0ms);
    co_await t.async_wait(asio::use_awaitable);
    co_return true;
}

// The caller lives on the plain io_context; a co_spawn onto the strand just
// finished, so the caller runs inline inside the strand. Testing the thread
// would take the fast path here and resume the waits off the strand.
asio::awaitable<std::string> caller_inside_strand(Probe* p) {
    const bool spawned = co_await asio::co_spawn(p->strand, a_moment(), asio::use_awaitable);
    const bool inside = p->strand.running_in_this_thread();
    const bool ran = co_await detail::on_strand(p->strand, waits_twice(p));
    co_return std::string(spawned ? "" : "not spawned ") + (inside ? "" : "not inside ") + (ran ? "" : "not ran");
}

asio::awaitable<void> notify_until_done(Probe* p, int want) {
    asio::steady_timer t(co_await asio::this_coro::executor);
    while (p->steps < want) {
        p->ev.notify_all();
        t.expires_after(1ms);
        co_await t.async_wait(asio::use_awaitable);
    }
}

TEST(QuicOnStrand, CallerRunningInlineInsideTheStrandStillResumesOnIt) {
    Runtime rt(4);
    for (int round = 0; round < 50; ++round) {
        Probe p(asio::make_strand(rt.executor()));
        auto notifier = asio::co_spawn(p.strand, notify_until_done(&p, 2), asio::use_future);
        EXPECT_EQ(block_on(rt, caller_inside_strand(&p)), "");
        notifier.get();
        EXPECT_EQ(p.off_strand, 0) << "round " << round;
        EXPECT_EQ(p.steps, 2);
    }
}

asio::awaitable<bool> waits_once(Probe* p) {
    std::error_code ec;
    co_await p->ev.async_wait(asio::any_io_executor(p->strand), asio::redirect_error(asio::use_awaitable, ec));
    if (!p->strand.running_in_this_thread()) ++p->off_strand;
    co_return !ec;
}

// The frames hold the probe: a dropped task's coroutine may still be on its
// way to the strand when the test body ends.
asio::awaitable<bool> waits_once_held(std::shared_ptr<Probe> p) {
    const bool woken = co_await waits_once(p.get());
    co_return woken;
}

asio::awaitable<Task<int>::Outcome> await_probe(std::shared_ptr<Probe> p) {
    const bool woken = co_await detail::on_strand(p->strand, waits_once_held(p));
    co_return woken ? 1 : 0;
}

TEST(QuicOnStrand, CancellationIsCarriedToTheStrand) {
    Runtime rt(4);
    auto p = std::make_shared<Probe>(asio::make_strand(rt.executor()));
    for (int i = 0; i < 1000; ++i) {
        auto task = Task<int>::run(rt.executor(), await_probe(p));
        if (i % 3 == 1) std::this_thread::yield();
    }
    // Every cancelled wait left the list, on the strand.
    EXPECT_TRUE(eventually([&] {
        auto f = asio::post(p->strand, asio::use_future([&] { return p->ev.has_waiters(); }));
        return !f.get();
    }));
    EXPECT_EQ(p->off_strand, 0);
}

// ---- real endpoints ----

struct Live {
    quic::Endpoint server;
    quic::Endpoint client_ep;
    quic::Connection client;
    quic::Connection server_side;
    asio::ip::udp::socket silent;  // never answers: handshakes to it wait
};

// The server's half: every stream the client opens is read to its end; the
// answer direction stays open until then.
asio::awaitable<void> drain(quic::Stream s) {
    std::array<std::uint8_t, 4096> buf;
    for (;;) {
        auto n = co_await s.receiver.read_some(buf);
        if (!n || *n == 0) break;
    }
}

asio::awaitable<void> serve_streams(quic::Connection c) {
    for (;;) {
        auto s = co_await c.accept_stream();
        if (!s) break;
        asio::co_spawn(c.executor(), drain(std::move(*s)), asio::detached);
    }
}

asio::awaitable<Pair> open_pair(asio::any_io_executor ex, quic::Endpoint server,
                                std::shared_ptr<const quic::ClientConfig> config) {
    co_return co_await connect_pair(ex, server, std::move(config));
}

// Drops an endpoint and waits until its shut-down has run on its strand: a
// runtime stopped before that would leave its connections behind.
void drop(quic::Endpoint& ep) {
    if (!ep) return;
    auto ex = ep.executor();
    ep = quic::Endpoint();
    asio::post(ex, asio::use_future).get();
}

void drop(std::unique_ptr<Live>& live) {
    drop(live->client_ep);
    drop(live->server);
    live.reset();
}

std::unique_ptr<Live> make_live(Runtime& rt) {
    auto ex = rt.executor();
    auto server = make_server(ex);
    // Kept alive: the tests below take as long as the machine's load makes
    // them, and this connection must outlive them.
    Pair p = block_on(rt, open_pair(ex, server, insecure(short_idle(5000ms, 1000ms))));
    EXPECT_TRUE(p.client && p.server);
    auto live = std::unique_ptr<Live>(new Live{
        server, p.client_ep, p.client, p.server,
        asio::ip::udp::socket(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0))});
    asio::co_spawn(p.server.executor(), serve_streams(p.server), asio::detached);
    return live;
}

enum class Op { Connect, AcceptStream, RecvDatagram, ReadStream, Accept, count };

asio::awaitable<Task<int>::Outcome> await_op(Op op, quic::Endpoint server, quic::Endpoint client_ep,
                                             quic::Connection client, asio::ip::udp::endpoint silent) {
    switch (op) {
        case Op::Connect: {
            auto c = co_await client_ep.connect(silent, insecure(), "localhost");
            co_return c ? 1 : 0;
        }
        case Op::AcceptStream: {
            auto s = co_await client.accept_stream();
            co_return s ? 1 : 0;
        }
        case Op::RecvDatagram: {
            auto d = co_await client.recv_datagram();
            co_return d ? 1 : 0;
        }
        case Op::ReadStream: {
            auto s = co_await client.open_stream();
            if (!s) co_return 0;
            auto w = co_await s->sender.write(std::string_view("x"));
            if (!w) co_return 0;
            auto f = co_await s->sender.flush();
            if (!f) co_return 0;
            std::array<std::uint8_t, 16> buf;
            auto n = co_await s->receiver.read_some(buf);
            co_return n ? 1 : 0;
        }
        case Op::Accept: {
            auto c = co_await server.accept();
            co_return c ? 1 : 0;
        }
        case Op::count: break;
    }
    co_return 0;
}

// Echo server, every step awaited from the plain executor: each stream is
// read to its end and sent back.
asio::awaitable<void> echo_stream(quic::Stream s) {
    std::vector<std::uint8_t> all;
    std::array<std::uint8_t, 5000> buf;
    for (;;) {
        auto n = co_await s.receiver.read_some(buf);
        if (!n || *n == 0) break;
        all.insert(all.end(), buf.begin(), buf.begin() + static_cast<std::ptrdiff_t>(*n));
    }
    auto w = co_await s.sender.write(all);
    if (w) (void)co_await s.sender.finish();
}

asio::awaitable<void> echo_connection(asio::any_io_executor ex, quic::Connection c) {
    for (;;) {
        auto s = co_await c.accept_stream();
        if (!s) break;
        asio::co_spawn(ex, echo_stream(std::move(*s)), asio::detached);
    }
}

asio::awaitable<void> echo_server(asio::any_io_executor ex, quic::Endpoint server) {
    for (;;) {
        auto c = co_await server.accept();
        if (!c) break;
        asio::co_spawn(ex, echo_connection(ex, std::move(*c)), asio::detached);
    }
}

asio::awaitable<bool> round_trip(quic::Connection client, std::size_t size, std::uint32_t seed) {
    std::vector<std::uint8_t> data(size);
    std::mt19937 rng(seed);
    for (auto& b : data) b = static_cast<std::uint8_t>(rng());
    auto s = co_await client.open_stream();
    if (!s) co_return false;
    auto w = co_await s->sender.write(data);
    if (!w) co_return false;
    auto f = co_await s->sender.finish();
    if (!f) co_return false;
    std::vector<std::uint8_t> echoed(size);
    auto e = co_await s->receiver.read_exact(echoed);
    co_return e.has_value() && echoed == data;
}

TEST(QuicThreads, DroppingTasksThatAwaitQuicOperations) {
    Runtime rt(4);
    auto live = make_live(rt);
    const auto silent = live->silent.local_endpoint();
    std::mt19937 rng(7);
    for (int i = 0; i < 1000; ++i) {
        const auto op = static_cast<Op>(i % static_cast<int>(Op::count));
        auto task = Task<int>::run(rt.executor(),
                                   await_op(op, live->server, live->client_ep, live->client, silent));
        // Drop at varying points: before the hop, while waiting, on the way back.
        const auto pause = std::chrono::microseconds(rng() % 400);
        if (pause.count() > 50) std::this_thread::sleep_for(pause);
    }
    // Abandoned handshakes go away, the connection still carries data.
    EXPECT_TRUE(eventually([&] { return live->client_ep.connection_count() == 1; }))
        << live->client_ep.connection_count();
    EXPECT_FALSE(live->client.close_reason().has_value());
    drop(live);
}

asio::awaitable<bool> conversation(asio::any_io_executor ex, quic::Endpoint server, int rounds, std::uint32_t seed) {
    auto client_ep = quic::client_endpoint(ex);
    if (!client_ep) co_return false;
    auto c = co_await client_ep->connect(loopback4(server), insecure(), "localhost");
    if (!c) co_return false;
    bool ok = true;
    for (int i = 0; i < rounds && ok; ++i) {
        const std::size_t size = 1 + (seed * 7919u + static_cast<std::uint32_t>(i) * 104729u) % 40000;
        ok = co_await round_trip(*c, size, seed * 1000 + static_cast<std::uint32_t>(i));
    }
    c->close(0, "");
    co_return ok;
}

TEST(QuicThreads, ManyConnectionsDrivenFromThePlainExecutor) {
    Runtime rt(4);
    auto server = make_server(rt.executor());
    auto serving = asio::co_spawn(rt.executor(), echo_server(rt.executor(), server), asio::use_future);
    std::vector<std::future<bool>> running;
    for (std::uint32_t c = 0; c < 8; ++c)
        running.push_back(
            asio::co_spawn(rt.executor(), conversation(rt.executor(), server, 25, c + 1), asio::use_future));
    for (auto& r : running) {
        ASSERT_EQ(r.wait_for(std::chrono::seconds(60)), std::future_status::ready);
        EXPECT_TRUE(r.get());
    }
    server.close(0, "");
    serving.get();
    drop(server);
}

TEST(QuicThreads, TheLosingConnectAttemptIsAbandonedOnItsStrand) {
    Runtime rt(4);
    auto live = make_live(rt);
    const auto real = loopback4(live->server);
    const auto silent = live->silent.local_endpoint();
    for (int i = 0; i < 20; ++i) {
        // One address answers, the other never does: the loser is cancelled
        // while its handshake waits.
        std::vector<asio::ip::udp::endpoint> addresses{silent, real};
        if (i % 2) std::swap(addresses[0], addresses[1]);
        auto c = block_on(rt, quic::connect_any(live->client_ep, "localhost", addresses, false,
                                                quic::TransportMode::Normal));
        ASSERT_TRUE(c.has_value()) << c.error();
        c->connection.close(0, "");
    }
    EXPECT_TRUE(eventually([&] { return live->client_ep.connection_count() == 1; }))
        << live->client_ep.connection_count();
    drop(live);
}

}  // namespace
}  // namespace skarvelons::test
