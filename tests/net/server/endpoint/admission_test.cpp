// Who gets a connection when the endpoint holds its cap on connections, as an
// attacker's peers meet it: answers that are never taken in, and peers that
// cycle connections without a request, do not keep an honest player out, and
// a player in the game is never pushed out. An endpoint in this process with
// one real game and a cap of 16 connections; every address is this machine.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_future.hpp>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <expected>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/quic/connection.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/server/make_game.hpp"
#include "net/socket/udp.hpp"
#include "rules/deserialise_config.hpp"
#include "support/eventually.hpp"
#include "support/klev_client.hpp"
#include "support/loopback.hpp"
#include "support/quic_endpoints.hpp"
#include "support/running_endpoint.hpp"
#include "wire/klev/init/request.hpp"

// Named: the tests of this folder build as one unit.
namespace admission_test {

namespace endpoint = skarvelons::net::server::endpoint;
namespace router = endpoint::router;
namespace quic = skarvelons::net::quic;
namespace conn = skarvelons::net::klev::conn;
namespace init = skarvelons::wire::klev::init;
using skarvelons::net::address::AddressClass;
using skarvelons::test::KlevClient;
using skarvelons::test::sleep_for;
using namespace std::chrono_literals;

constexpr std::size_t cap = 16;

asio::ip::udp::endpoint from(const char* ip) { return {asio::ip::make_address(ip), 0}; }

// Client transport settings whose receive windows stay at `window` bytes.
std::shared_ptr<const quic::ClientConfig> client_config(std::uint64_t window) {
    auto c = skarvelons::test::windowed_client_config(window);
    EXPECT_TRUE(c);
    return c;
}

// A server endpoint with one game ("default", room for 16) and a cap of
// `cap` connections.
class Arena {
public:
    Arena() {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), from("::"));
        EXPECT_TRUE(socket);
        auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
        router::Router r(changed, socket->local_endpoint().port());
        EXPECT_EQ(skarvelons::test::add_open_game(r, runtime.executor(), changed, "admission.ron"), "");
        endpoint::EndpointArgs args;
        args.limits.accept.max_connections = cap;
        auto started = running.start(runtime, std::move(args), std::move(r), std::move(*socket),
                                     [](const asio::ip::address&) { return AddressClass::Loopback; });
        EXPECT_TRUE(started) << started.error();
        addr = running.addr;
    }
    ~Arena() { running.close(); }

    // The endpoint's time passes at once (its deadlines and the connections'
    // grace at the cap); the request deadline of the intake is not on it.
    void pass(std::chrono::milliseconds d) { skarvelons::net::runtime::clock::Clock::of(runtime.executor())->advance(d); }

    skarvelons::net::runtime::Runtime runtime{2};
    skarvelons::test::RunningEndpoint running;
    asio::ip::udp::endpoint addr;
};

// What `client` got for a Play request: "joined", or the error's text.
std::string play(KlevClient& client, const asio::ip::udp::endpoint& addr, std::vector<KlevClient::Joined>& kept) {
    auto joined = client.play(addr, "default");
    if (!joined) return joined.error();
    kept.push_back(std::move(*joined));
    return "joined";
}

// A peer that asks (a raw request: magic, body length 3, one subrequest of
// `kind`, version 0, empty) and never reads the answer, with a window of 16
// bytes; its stream stays open.
struct Asked {
    quic::Connection connection;
    quic::Stream stream;
};

asio::awaitable<std::expected<Asked, std::string>> ask_and_never_read(quic::Endpoint ep, asio::ip::udp::endpoint server,
                                                                      std::uint8_t kind) {
    auto config = client_config(16);
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    auto s = co_await c->open_stream();
    if (!s) co_return std::unexpected(s.error().reason);
    const std::array<std::uint8_t, 8> request{'k', 'l', 'E', 'v', 3, kind, 0, 0};
    auto written = co_await s->sender.write(request);
    if (!written) co_return std::unexpected(written.error().to_string());
    auto flushed = co_await s->sender.flush();
    if (!flushed) co_return std::unexpected(flushed.error().to_string());
    co_return Asked{*c, std::move(*s)};
}

// Info and Discover answers that their peers never take in (windows of 16
// bytes) fill the cap: they are not taken on, so an honest player joins at
// once, making room; and each of them ends once its answer has waited the
// drain limit.
TEST(Admission, UnreadAnswersAtTheCapLetAJoinInAndEndAfterTheDrainLimit) {
    struct Case {
        const char* name;
        std::uint8_t kind;
    };
    for (const Case& k : {Case{"Info", 1}, Case{"Discover", 2}}) {
        SCOPED_TRACE(k.name);
        Arena arena;
        // Eight from each of two addresses: the whole cap.
        KlevClient six(from("127.0.0.6"));
        KlevClient seven(from("127.0.0.7"));
        std::vector<Asked> asked;
        for (std::size_t i = 0; i < cap; ++i) {
            KlevClient& peer = i % 2 == 0 ? six : seven;
            auto a = peer.run(ask_and_never_read(peer.endpoint(), arena.addr, k.kind));
            ASSERT_TRUE(a) << i << ": " << a.error();
            asked.push_back(std::move(*a));
        }
        // Every request answered (as far as the windows let), and past the
        // connections' grace.
        std::this_thread::sleep_for(100ms);
        arena.pass(quic::AcceptLimits::FRESH_GRACE + 100ms);

        KlevClient honest(from("127.0.0.1"));
        std::vector<KlevClient::Joined> kept;
        EXPECT_EQ(play(honest, arena.addr, kept), "joined");
        std::size_t replaced = 0;
        for (const Asked& a : asked) {
            const auto reason = a.connection.close_reason();
            if (reason && reason->reason == quic::TOO_MANY_CONNECTIONS_IN_TOTAL) ++replaced;
        }
        EXPECT_EQ(replaced, 1u);

        // The rest end when their answers have waited the drain limit (each
        // from when it was written: a second at a time until all have).
        auto all_closed = [&] {
            return std::all_of(asked.begin(), asked.end(),
                               [](const Asked& a) { return a.connection.close_reason().has_value(); });
        };
        arena.pass(quic::RELEASE_DRAIN_LIMIT);
        for (int i = 0; i < 100 && !all_closed(); ++i) {
            std::this_thread::sleep_for(50ms);
            if (i % 10 == 9) arena.pass(1s);
        }
        for (std::size_t i = 0; i < asked.size(); ++i) {
            const auto reason = asked[i].connection.close_reason();
            ASSERT_TRUE(reason) << i << " is still open";
            if (reason->reason == quic::TOO_MANY_CONNECTIONS_IN_TOTAL) continue;
            EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed) << i;
            EXPECT_EQ(reason->code, 0u) << i;
        }
        EXPECT_FALSE(kept.at(0).connection.close_reason());
    }
}

// One of the attacker's connections, held for as long as the server keeps
// it, made again at once when the server ends or refuses it.
asio::awaitable<void> cycle(quic::Endpoint ep, asio::ip::udp::endpoint server, std::shared_ptr<std::atomic<bool>> stop,
                            std::shared_ptr<std::atomic<int>> held) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return;
    const std::string name = "localhost";
    while (!*stop) {
        auto c = co_await ep.connect(server, *config, name);
        if (!c) {
            // Refused: again after a pause, so that the peers do not burn the
            // test machine's cores.
            co_await sleep_for(20ms);
            continue;
        }
        ++*held;
        while (!*stop && !c->close_reason()) co_await sleep_for(5ms);
        --*held;
    }
}

// A player that makes its request a while after its handshake, as one far
// away does.
asio::awaitable<std::expected<KlevClient::Joined, std::string>> slow_play(quic::Endpoint ep,
                                                                          asio::ip::udp::endpoint server,
                                                                          std::chrono::milliseconds after) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return std::unexpected(config.error());
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, *config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    co_await sleep_for(after);
    conn::ConnectionHandle handle(*c);
    init::PlayRequest play;
    play.game_id = "default";
    init::Request request = init::request::Play{std::move(play)};
    auto stream = co_await conn::client_send(handle, std::move(request));
    if (!stream) co_return std::unexpected(stream.error().to_string());
    co_return KlevClient::Joined{*c, std::move(*stream)};
}

asio::awaitable<void> read_all(quic::Receiver half) {
    std::array<std::uint8_t, 1024> buf{};
    for (;;) {
        auto n = co_await half.read_some(buf);
        if (!n || *n == 0) co_return;
    }
}

// A player in the game that reads both of its streams.
asio::awaitable<std::expected<KlevClient::Joined, std::string>> join_reading(quic::Endpoint ep,
                                                                             asio::ip::udp::endpoint server) {
    auto joined = co_await slow_play(ep, server, 0ms);
    if (!joined) co_return std::move(joined);
    conn::ConnectionHandle handle(joined->connection);
    auto misc = co_await handle.accept_stream();
    if (!misc) co_return std::unexpected(misc.error().to_string());
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, read_all(std::move(joined->stream.receiver).into_inner()), asio::detached);
    asio::co_spawn(ex, read_all(std::move(misc->receiver).into_inner()), asio::detached);
    co_return std::move(joined);
}

// Peers from three addresses cycle 21 connections without a request against
// the 15 places a player leaves: replaced or refused, each comes again at
// once. Players whose request comes a quarter of a second after their
// handshake, longer than the attackers take to cycle every place, still
// join at once, and nobody in the game is pushed out.
TEST(Admission, PeersCyclingConnectionsWithoutRequestDoNotKeepPlayersOut) {
    Arena arena;
    KlevClient first(from("127.0.0.1"));
    auto player = first.run(join_reading(first.endpoint(), arena.addr));
    ASSERT_TRUE(player) << player.error();

    auto stop = std::make_shared<std::atomic<bool>>(false);
    auto held = std::make_shared<std::atomic<int>>(0);
    std::vector<std::unique_ptr<KlevClient>> attackers;
    for (const char* ip : {"127.0.0.6", "127.0.0.7", "127.0.0.8"}) {
        attackers.push_back(std::make_unique<KlevClient>(from(ip)));
        for (int i = 0; i < 7; ++i)
            asio::co_spawn(attackers.back()->executor(), cycle(attackers.back()->endpoint(), arena.addr, stop, held),
                           asio::detached);
    }
    const bool filled = skarvelons::test::eventually([&] { return *held >= static_cast<int>(cap) - 1; });
    ASSERT_TRUE(filled) << "the attack never filled the cap: " << *held;

    KlevClient honest(from("127.0.0.1"));
    std::vector<KlevClient::Joined> joined;
    for (int i = 0; i < 3; ++i) {
        arena.pass(quic::AcceptLimits::FRESH_GRACE);
        auto j = honest.run(slow_play(honest.endpoint(), arena.addr, 250ms));
        EXPECT_TRUE(j) << i << ": " << j.error();
        if (j) joined.push_back(std::move(*j));
    }
    EXPECT_FALSE(player->connection.close_reason()) << "the player was pushed out";
    for (const auto& j : joined) EXPECT_FALSE(j.connection.close_reason());

    *stop = true;
    for (auto& a : attackers) a->endpoint().close(0, "");
}

// Every worker of a runtime kept busy until released, as a long game tick or
// a burst of other work in the process keeps them.
class HeldWorkers {
public:
    explicit HeldWorkers(skarvelons::net::runtime::Runtime& runtime) {
        const std::size_t workers = runtime.worker_count();
        for (std::size_t i = 0; i < workers; ++i) {
            asio::post(runtime.executor(), [this] {
                std::unique_lock lock(mutex_);
                ++held_;
                changed_.notify_all();
                changed_.wait(lock, [this] { return released_; });
            });
        }
        std::unique_lock lock(mutex_);
        all_held_ = changed_.wait_for(lock, 10s, [&] { return held_ == workers; });
    }
    ~HeldWorkers() { release(); }
    bool all_held() const { return all_held_; }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    std::size_t held_ = 0;
    bool released_ = false;
    bool all_held_ = false;
};

// Connections are taken in on the endpoint's own thread, at once, whatever
// the runtime's workers are doing: when each accept was a round trip from a
// worker through the endpoint's queue and back, a crowd whose handshakes
// finished faster than those round trips kept a player's connection waiting
// behind every connection that had finished its handshake before it, seconds
// before its request was read. With every worker of the server's runtime
// busy, requests from several addresses are read and answered.
TEST(Admission, RequestsAreTakenInWhileTheRuntimesWorkersAreBusy) {
    Arena arena;
    HeldWorkers held(arena.runtime);
    ASSERT_TRUE(held.all_held());
    std::vector<std::unique_ptr<KlevClient>> clients;
    std::vector<std::future<std::expected<skarvelons::wire::info::Info, std::string>>> answers;
    for (const char* ip : {"127.0.0.6", "127.0.0.7", "127.0.0.8"}) {
        clients.push_back(std::make_unique<KlevClient>(from(ip)));
        answers.push_back(std::async(std::launch::async, [&client = *clients.back(), addr = arena.addr] {
            return client.info(addr);
        }));
    }
    const bool answered = skarvelons::test::eventually([&] {
        return std::all_of(answers.begin(), answers.end(), [](const auto& a) {
            return a.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        });
    });
    EXPECT_TRUE(answered) << "requests waited for the runtime's workers";
    held.release();
    for (auto& a : answers) {
        auto info = a.get();
        EXPECT_TRUE(info) << info.error();
    }
}

}  // namespace admission_test
