/*
 * Runs a coroutine test body to its end on its own io_context within a time limit, then lets the
 * context run dry so endpoint shut-downs finish; a body that throws fails the test through the
 * rethrown exception. Around that loop sit helpers for the usual loopback set-up: a transport
 * config with a short idle time-out, a server endpoint on every IPv6 address, a client config, and
 * a connected client and server pair. A typical test body calls make_server, then awaits
 * connect_pair, and uses the CO_ASSERT macros in place of ASSERT_*.
 */
#pragma once
// Runs a coroutine test body on a fresh io_context over loopback QUIC.

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "support/quic_endpoints.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <gtest/gtest.h>

#include <chrono>
#include <exception>
#include <functional>

// gtest's ASSERT_* return void; inside a coroutine use these.
#define CO_ASSERT_TRUE(cond)                            \
    if (!(cond)) {                                      \
        ADD_FAILURE() << "expected true: " #cond;      \
        co_return;                                      \
    }
// Negates into CO_ASSERT_TRUE, so a failure reads "expected true: !(cond)".
#define CO_ASSERT_FALSE(cond) CO_ASSERT_TRUE(!(cond))

namespace skarvelons::test {

namespace quic = net::quic;
using namespace std::chrono_literals;

// Polls the context in 50 ms slices until the completion handler marks the body done or `limit`
// (20 s by default) has passed. It then gives shut-downs up to 2 s more, and only then checks for
// leftover work and rethrows.
inline void run_loop(std::function<asio::awaitable<void>(asio::any_io_executor)> body,
                     std::chrono::milliseconds limit = std::chrono::milliseconds(20000)) {
    asio::io_context ctx;
    bool done = false;
    std::exception_ptr error;
    // The handler runs inside run_for on this same thread, so capturing done and error by
    // reference needs no locking.
    asio::co_spawn(ctx, body(ctx.get_executor()), [&](std::exception_ptr e) {
        done = true;
        error = e;
    });
    const auto start = std::chrono::steady_clock::now();
    while (!done && std::chrono::steady_clock::now() - start < limit) ctx.run_for(std::chrono::milliseconds(50));
    // ASSERT_TRUE returns from run_loop on a time-out, which skips the drain, the leftover-work
    // check and the rethrow.
    ASSERT_TRUE(done) << "test body did not finish in time";
    // Let endpoint shut-downs run to the end.
    ctx.run_for(std::chrono::milliseconds(2000));
    // run_for leaves the context stopped only when it ran out of handlers; a timer or socket still
    // waiting after the 2 s keeps it running and fails this check.
    EXPECT_TRUE(ctx.stopped()) << "work left behind after the test body";
    // Rethrown last, so an exception from the body still fails the test after the context has been
    // drained.
    if (error) std::rethrow_exception(error);
}

// Suspends the calling coroutine on a timer bound to its own executor, so the loop keeps serving
// other handlers meanwhile.
inline asio::awaitable<void> sleep_for(std::chrono::milliseconds d) {
    asio::steady_timer t(co_await asio::this_coro::executor, d);
    co_await t.async_wait(asio::use_awaitable);
}

inline std::shared_ptr<const quic::TransportConfig> short_idle(std::chrono::milliseconds idle,
                                                               std::optional<std::chrono::milliseconds> keep = {}) {
    // Copies the Normal transport settings into a fresh object before overriding them, so the
    // shared default is left untouched. An empty `keep` leaves keep_alive_interval empty.
    auto t = std::make_shared<quic::TransportConfig>(*quic::transport_config(quic::TransportMode::Normal));
    t->max_idle_timeout = idle;
    t->keep_alive_interval = keep;
    return t;
}

// A server endpoint on [::]:0 with a fresh self-signed certificate.
inline quic::Endpoint make_server(const asio::any_io_executor& ex,
                                  std::shared_ptr<const quic::TransportConfig> transport = short_idle(
                                      std::chrono::milliseconds(5000))) {
    // Port 0 lets the system pick a free port; loopback4 reads it back from the endpoint.
    auto ep = try_server_endpoint(ex, std::move(transport), asio::ip::address_v6::any());
    // The conditional reads error() only when there is no endpoint.
    EXPECT_TRUE(ep.has_value()) << (ep ? "" : ep.error());
    return *ep;
}

inline std::shared_ptr<const quic::ClientConfig> insecure(
    std::shared_ptr<const quic::TransportConfig> transport = short_idle(std::chrono::milliseconds(5000))) {
    auto c = quic::ClientConfig::create(false, std::move(transport));
    EXPECT_TRUE(c.has_value());
    return *c;
}

// Connects a fresh client endpoint to `server` and accepts on the server.
struct Pair {
    quic::Endpoint client_ep;
    quic::Connection client;
    quic::Connection server;
};

// Awaits the client's connect first and the server's accept after it. If connect fails, both
// connections come back default-constructed. If accept fails, only the server connection does, so
// callers must check each one before use.
inline asio::awaitable<Pair> connect_pair(const asio::any_io_executor& ex, const quic::Endpoint& server,
                                          std::shared_ptr<const quic::ClientConfig> cfg = insecure()) {
    Pair p;
    p.client_ep = *quic::client_endpoint(ex);
    // "localhost" is the name the self-signed certificate is made for in try_server_endpoint.
    auto c = co_await p.client_ep.connect(loopback4(server), cfg, "localhost");
    EXPECT_TRUE(c.has_value()) << (c ? "" : c.error().text);
    if (!c) co_return p;
    p.client = *c;
    auto s = co_await server.accept();
    EXPECT_TRUE(s.has_value());
    if (s) p.server = *s;
    co_return p;
}

// A view over the string's own bytes, not a copy: it dangles once `s`'s storage is gone.
inline std::span<const std::uint8_t> bytes(std::string_view s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

}  // namespace skarvelons::test
