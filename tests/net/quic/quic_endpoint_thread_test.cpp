// The endpoints of one execution context run on one thread of their own:
// their work and the tasks spawned on their executors never hop between the
// context's threads, and the thread ends with the context, dropping the work
// still pending on it.
#include "net/quic/detail/engine.hpp"
#include "net/runtime/runtime.hpp"
#include "support/loopback.hpp"

#include <asio/detached.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_future.hpp>

#include <dirent.h>

#include <future>
#include <mutex>
#include <set>
#include <thread>

namespace skarvelons::test {
namespace {

using skarvelons::net::runtime::Runtime;

struct ThreadsSeen {
    std::mutex mu;
    std::set<std::thread::id> ids;
    void note() {
        std::lock_guard lock(mu);
        ids.insert(std::this_thread::get_id());
    }
    std::set<std::thread::id> get() {
        std::lock_guard lock(mu);
        return ids;
    }
};

asio::awaitable<void> echo_noting(quic::Connection conn, ThreadsSeen* seen) {
    auto s = co_await conn.accept_stream();
    if (!s) co_return;
    std::array<std::uint8_t, 64> buf;
    for (;;) {
        seen->note();
        auto r = co_await s->receiver.read_exact(buf);
        if (!r) co_return;
        seen->note();
        auto w = co_await s->sender.write(buf);
        if (!w) co_return;
        auto f = co_await s->sender.flush();
        if (!f) co_return;
    }
}

asio::awaitable<int> ping_noting(quic::Connection conn, ThreadsSeen* seen, int rounds) {
    auto s = co_await conn.open_stream();
    if (!s) co_return -1;
    std::array<std::uint8_t, 64> out{}, in{};
    int done = 0;
    for (int i = 0; i < rounds; ++i) {
        out[0] = static_cast<std::uint8_t>(i);
        seen->note();
        auto w = co_await s->sender.write(out);
        if (!w) break;
        auto f = co_await s->sender.flush();
        if (!f) break;
        auto r = co_await s->receiver.read_exact(in);
        if (!r || in != out) break;
        seen->note();
        ++done;
    }
    co_return done;
}

asio::awaitable<std::pair<int, std::thread::id>> ping_pong(asio::any_io_executor ex, quic::Endpoint server,
                                                           ThreadsSeen* seen) {
    Pair p = co_await connect_pair(ex, server);
    if (!p.client || !p.server) co_return std::pair{-1, std::this_thread::get_id()};
    asio::co_spawn(p.server.executor(), echo_noting(p.server, seen), asio::detached);
    const int done = co_await asio::co_spawn(p.client.executor(), ping_noting(p.client, seen, 300),
                                             asio::use_awaitable);
    p.client.close(0, "done");
    co_return std::pair{done, std::this_thread::get_id()};
}

TEST(QuicEndpointThread, EndpointsOfAContextShareOneThreadThatIsNoneOfItsWorkers) {
    Runtime rt(4);
    ThreadsSeen seen;
    auto server = make_server(rt.executor());
    auto f = asio::co_spawn(rt.executor(), ping_pong(rt.executor(), server, &seen), asio::use_future);
    ASSERT_EQ(f.wait_for(std::chrono::seconds(60)), std::future_status::ready);
    const auto [done, worker] = f.get();
    EXPECT_EQ(done, 300);
    // Both ends (two endpoints), every step of 300 round trips: one thread.
    const auto ids = seen.get();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(*ids.begin(), worker);
    // The endpoints' executors run there too.
    auto on_server = asio::post(server.executor(), asio::use_future([] { return std::this_thread::get_id(); }));
    EXPECT_EQ(on_server.get(), *ids.begin());
    auto ep = *quic::client_endpoint(rt.executor());
    auto on_client = asio::post(ep.executor(), asio::use_future([] { return std::this_thread::get_id(); }));
    EXPECT_EQ(on_client.get(), *ids.begin());
    // Another context gets a thread of its own.
    Runtime other(1);
    auto far = *quic::client_endpoint(other.executor());
    auto on_far = asio::post(far.executor(), asio::use_future([] { return std::this_thread::get_id(); }));
    EXPECT_NE(on_far.get(), *ids.begin());
}

std::size_t thread_count() {
    std::size_t n = 0;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (dirent* e = ::readdir(d)) {
            if (e->d_name[0] != '.') ++n;
        }
        ::closedir(d);
    }
    return n;
}

asio::awaitable<void> hold_forever(std::shared_ptr<int> held, asio::any_io_executor ex) {
    asio::steady_timer t(ex, std::chrono::hours(1));
    std::error_code ec;
    co_await t.async_wait(asio::redirect_error(asio::use_awaitable, ec));
    (void)held;
}

TEST(QuicEndpointThread, EndsWithItsContextAndDropsTheWorkLeftOnIt) {
    const std::size_t before = thread_count();
    auto held = std::make_shared<int>(1);
    {
        asio::io_context io;
        auto ep = *quic::client_endpoint(io.get_executor());
        asio::co_spawn(ep.executor(), hold_forever(held, ep.executor()), asio::detached);
        EXPECT_EQ(thread_count(), before + 1);
        // Work never finished there; the context is destroyed without running.
    }
    EXPECT_EQ(thread_count(), before);
    EXPECT_EQ(held.use_count(), 1);
}

asio::awaitable<void> wait_for_stream(quic::Connection c) { (void)co_await c.accept_stream(); }
asio::awaitable<void> wait_for_datagram(quic::Connection c) { (void)co_await c.recv_datagram(); }

asio::awaitable<Pair> pair_with(asio::any_io_executor ex, quic::Endpoint server) {
    co_return co_await connect_pair(ex, server);
}

// A runtime that ends while its endpoints are still open never runs their
// shut-down: the operations still waiting on them (whose frames hold the
// connection that holds them) are dropped with the rest of the pending work,
// so nothing is left once the handles are gone.
TEST(QuicEndpointThread, OperationsStillWaitingWhenTheContextEndsAreDropped) {
    std::weak_ptr<quic::detail::Conn> server_side, client_side;
    {
        Runtime rt(2);
        auto server = make_server(rt.executor());
        auto f = asio::co_spawn(rt.executor(), pair_with(rt.executor(), server), asio::use_future);
        Pair p = f.get();
        ASSERT_TRUE(p.client && p.server);
        server_side = p.server.state();
        client_side = p.client.state();
        asio::co_spawn(p.server.executor(), wait_for_stream(p.server), asio::detached);
        asio::co_spawn(p.client.executor(), wait_for_datagram(p.client), asio::detached);
        // Behind the spawns on the same strand: both wait by then.
        asio::post(p.server.executor(), asio::use_future).get();
        asio::post(p.client.executor(), asio::use_future).get();
        rt.shutdown();
        // Dropped after the end: their shut-down never runs.
        p = Pair{};
        server = quic::Endpoint();
    }
    EXPECT_TRUE(server_side.expired());
    EXPECT_TRUE(client_side.expired());
}

}  // namespace
}  // namespace skarvelons::test
