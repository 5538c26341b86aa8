// An endpoint in this process with one real game, as crowds meet it: the cap
// on clients per address, the removal of clients that stop reading whatever
// window they offer, and room for newcomers at the cap on connections. Where
// clients come from is set by the test: 127.0.0.3 to 127.0.0.6 are the
// internet, every other address this machine.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>

#include <array>
#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/server/make_game.hpp"
#include "support/running_endpoint.hpp"
#include "net/socket/udp.hpp"
#include "rules/deserialise_config.hpp"
#include "support/klev_client.hpp"
#include "support/loopback.hpp"
#include "wire/klev/init/request.hpp"

// Named: the tests of this folder build as one unit.
namespace crowding_test {

namespace endpoint = skarvelons::net::server::endpoint;
namespace router = endpoint::router;
namespace quic = skarvelons::net::quic;
namespace conn = skarvelons::net::klev::conn;
using skarvelons::test::sleep_for;
namespace init = skarvelons::wire::klev::init;
using skarvelons::net::address::AddressClass;
using skarvelons::test::KlevClient;
using namespace std::chrono_literals;

const std::string understood = "response: understod request but failed: ";

asio::ip::udp::endpoint from(const char* ip) { return {asio::ip::make_address(ip), 0}; }

init::PlayRequest play_request(std::string_view name, bool spectate = false) {
    init::PlayRequest r;
    r.game_id = "default";
    r.spectate = spectate;
    r.style.name = *skarvelons::world::player::style::PlayerName::try_new(name);
    return r;
}

// Client transport settings whose receive windows open at `window` bytes.
std::shared_ptr<const quic::ClientConfig> client_config(std::uint64_t window) {
    auto t = std::make_shared<quic::TransportConfig>(*quic::transport_config(quic::TransportMode::Normal));
    t->max_stream_data = window;
    t->max_stream_window = window;
    t->max_data = 2 * window;
    t->max_window = 2 * window;
    auto c = quic::ClientConfig::create(false, std::move(t));
    EXPECT_TRUE(c.has_value());
    return *c;
}

class Crowding : public ::testing::Test {
protected:
    void start(endpoint::EndpointLimits limits = {}) {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), from("::"));
        ASSERT_TRUE(socket);
        auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
        router::Router r(changed, socket->local_endpoint().port());
        auto config = skarvelons::rules::deserialise_config(
            "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
            "max_clients: Some(16))");
        ASSERT_TRUE(config) << config.error();
        const skarvelons::wire::privacy::PrivacyConfig open{skarvelons::wire::privacy::PrivacyLevel::Global,
                                                             skarvelons::wire::privacy::PrivacyLevel::Global};
        auto game = router::GameServer::try_new(runtime.executor(), std::move(*config),
                                                skarvelons::utils::ArcStr("crowd.ron"), open, changed,
                                                skarvelons::net::server::game_maker(false));
        ASSERT_TRUE(game) << game.error();
        ASSERT_TRUE(r.add_game_server(*router::GameId::try_new("default"), std::move(*game)));
        endpoint::EndpointArgs args;
        args.limits = limits;
        auto started = running.start(runtime, std::move(args), std::move(r), std::move(*socket),
                                     [](const asio::ip::address& ip) {
                                         for (const char* global : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) {
                                             if (ip == asio::ip::make_address(global)) return AddressClass::Global;
                                         }
                                         return AddressClass::Loopback;
                                     });
        ASSERT_TRUE(started) << started.error();
        server = running.server;
        addr = running.addr;
    }

    void TearDown() override {
        server.reset();
        running.close();
    }

    // Players and spectators the game last published.
    std::size_t game_clients() {
        auto r = server->router().read();
        const router::GameServer* game = r->find("default");
        return game ? game->player_count() + game->spectator_count() : 0;
    }

    bool wait_for_clients(std::size_t n) {
        for (int i = 0; i < 1000; ++i) {
            if (game_clients() == n) return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    std::string play(KlevClient& client, bool spectate = false) {
        auto joined = client.play(addr, "default", spectate);
        if (joined) {
            kept.push_back(std::move(*joined));
            return "joined";
        }
        const std::string& e = joined.error();
        return e.starts_with(understood) ? e.substr(understood.size()) : e;
    }

    skarvelons::net::runtime::Runtime runtime{2};
    skarvelons::test::RunningEndpoint running;
    std::shared_ptr<endpoint::ServerEndpoint> server;
    asio::ip::udp::endpoint addr;
    // A client coming from `ip`, kept for the whole test.
    KlevClient& client(const char* ip) {
        clients_.push_back(std::make_unique<KlevClient>(from(ip)));
        return *clients_.back();
    }

    std::vector<std::unique_ptr<KlevClient>> clients_;
    std::vector<KlevClient::Joined> kept;  // joined connections stay open (and go before their clients)
};

// Four clients of a game from one internet address, spectators counted too;
// the next is refused with its reason and the slot comes back when one
// leaves. Another address joins at once, and this machine is not limited.
TEST_F(Crowding, AnInternetAddressHoldsAtMostFourClientsOfAGame) {
    start();
    const std::string capped = "too many clients from your address, limit is 4";
    KlevClient& squatter = client("127.0.0.3");
    std::vector<std::string> answers;
    for (bool spectate : {false, true, false, false, false, true}) answers.push_back(play(squatter, spectate));
    EXPECT_EQ(answers, (std::vector<std::string>{"joined", "joined", "joined", "joined", capped, capped}));

    KlevClient& other = client("127.0.0.4");
    EXPECT_EQ(play(other), "joined");

    KlevClient& local = client("127.0.0.1");
    for (int i = 0; i < 6; ++i) EXPECT_EQ(play(local), "joined") << i;
    EXPECT_TRUE(wait_for_clients(11));

    // One of the four leaves: its address may join again, once.
    kept.front().connection.close(0, "bye");
    kept.erase(kept.begin());
    EXPECT_TRUE(wait_for_clients(10));
    EXPECT_EQ(play(squatter), "joined");
    EXPECT_EQ(play(squatter), capped);
}

// What a client takes in of one stream while it is not paused.
struct Reading {
    bool paused = false;
    std::size_t bytes = 0;
    std::optional<std::string> ended;  // why the stream ended
};

asio::awaitable<void> read_stream(quic::Receiver half, std::shared_ptr<Reading> reading) {
    std::array<std::uint8_t, 512> buf{};
    for (;;) {
        if (reading->paused) {
            co_await sleep_for(5ms);
            continue;
        }
        auto n = co_await half.read_some(buf);
        if (!n || *n == 0) {
            reading->ended = n ? std::string("finished") : n.error().to_string();
            co_return;
        }
        reading->bytes += *n;
    }
}

// A client that joins and reads both of its streams (and sends nothing, as a
// spectator may), until it is paused.
struct Reader {
    quic::Connection connection;
    conn::Sender kept;  // dropping it would end the client's stream
    std::shared_ptr<Reading> world = std::make_shared<Reading>();
    std::shared_ptr<Reading> misc = std::make_shared<Reading>();

    void pause(bool p) {
        world->paused = p;
        misc->paused = p;
    }
    std::size_t bytes() const { return world->bytes + misc->bytes; }
    std::optional<std::string> ended() const { return world->ended ? world->ended : misc->ended; }
    bool both_ended() const { return world->ended && misc->ended; }
};

asio::awaitable<std::expected<Reader, std::string>> join_reading(quic::Endpoint ep, asio::ip::udp::endpoint server,
                                                                 std::uint64_t window, bool spectate) {
    // Named values: g++ 12 destroys some temporaries of a co_await twice.
    auto config = client_config(window);
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    conn::ConnectionHandle handle(*c);
    init::Request request = init::request::Play{play_request("Ada", spectate)};
    auto joined = co_await conn::client_send(handle, std::move(request));
    if (!joined) co_return std::unexpected(joined.error().to_string());
    auto misc = co_await handle.accept_stream();
    if (!misc) co_return std::unexpected(misc.error().to_string());
    Reader r{*c, std::move(joined->sender)};
    auto ex = co_await asio::this_coro::executor;
    asio::co_spawn(ex, read_stream(std::move(joined->receiver).into_inner(), r.world), asio::detached);
    asio::co_spawn(ex, read_stream(std::move(misc->receiver).into_inner(), r.misc), asio::detached);
    co_return r;
}

// A client that joins and then reads nothing is removed once the game's
// stream has been sent the send-ahead limit beyond its reading and held for
// the hold limit, however large the window it offers (16 MiB here, which
// the game's few KB a second would take hours to fill). A player that stops
// reading for half the hold limit, after its window has filled, and a
// spectator that reads but never sends, stay. The limits are small here;
// the honest clients' windows open no wider than the send-ahead limit, as
// our own clients' windows do in production.
TEST_F(Crowding, ANonReaderIsRemovedWhateverItsWindowWhileHonestClientsStay) {
    endpoint::EndpointLimits limits;
    limits.send_ahead = 2048;
    limits.stream_hold = 2000ms;
    start(limits);
    skarvelons::net::runtime::Runtime clients{2};
    auto bind = [&](const char* ip) {
        return *quic::Endpoint::client(*skarvelons::net::socket::udp::create(clients.executor(), from(ip)));
    };
    auto squatter_ep = bind("127.0.0.3");
    auto player_ep = bind("127.0.0.4");
    auto spectator_ep = bind("127.0.0.5");

    struct Outcome {
        std::string failure;
        std::optional<quic::CloseReason> squatter;
        std::optional<std::string> player_ended, spectator_ended;
        std::size_t player_bytes_after_pause = 0;
        std::size_t spectator_bytes = 0;
        std::size_t staying = 0;
    };
    auto body = [&]() -> asio::awaitable<Outcome> {
        Outcome out;
        auto wide = client_config(16u << 20);
        const std::string name = "localhost";
        auto squatter = co_await squatter_ep.connect(addr, wide, name);
        if (!squatter) {
            out.failure = "squatter cannot connect";
            co_return out;
        }
        // The squatter keeps its stream and never reads it.
        conn::ConnectionHandle handle(*squatter);
        init::Request request = init::request::Play{play_request("Squatter")};
        auto squat = co_await conn::client_send(handle, std::move(request));
        auto player = co_await join_reading(player_ep, addr, 2048, false);
        auto spectator = co_await join_reading(spectator_ep, addr, 2048, true);
        if (!squat || !player || !spectator) {
            out.failure = "cannot join";
            co_return out;
        }
        // The player stops, as under SIGSTOP, once it has read a while.
        co_await sleep_for(500ms);
        player->pause(true);
        co_await sleep_for(limits.stream_hold / 2);
        player->pause(false);
        const std::size_t at_resume = player->bytes();
        // Until the squatter is gone, then for twice the hold limit more:
        // the honest ones must outlive it.
        for (int i = 0; i < 3000 && !squatter->close_reason(); ++i) co_await sleep_for(10ms);
        co_await sleep_for(2 * limits.stream_hold);
        out.squatter = squatter->close_reason();
        out.player_ended = player->ended();
        out.spectator_ended = spectator->ended();
        out.player_bytes_after_pause = player->bytes() - at_resume;
        out.spectator_bytes = spectator->bytes();
        out.staying = game_clients();
        // The readers end with their connections: a reader still waiting
        // when the clients' context goes would hold its connection forever.
        for (const quic::Endpoint& ep : {squatter_ep, player_ep, spectator_ep}) ep.close(0, "");
        for (int i = 0; i < 500 && !(player->both_ended() && spectator->both_ended()); ++i) co_await sleep_for(10ms);
        co_return out;
    };
    Outcome out = asio::co_spawn(clients.executor(), body(), asio::use_future).get();
    ASSERT_EQ(out.failure, "");
    ASSERT_TRUE(out.squatter.has_value()) << "the squatter is still connected";
    EXPECT_EQ(out.squatter->kind, quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(out.squatter->reason, "sync sender is full");
    EXPECT_EQ(out.player_ended, std::nullopt);
    EXPECT_EQ(out.spectator_ended, std::nullopt);
    EXPECT_GT(out.player_bytes_after_pause, 0u);
    EXPECT_GT(out.spectator_bytes, 0u);
    EXPECT_EQ(out.staying, 2u);
}

// With the connections at their cap, all but one without a request yet, an
// honest player joins at once: the oldest connection without a request makes
// room. One that has made its request (here: plays) is never dropped for it;
// once every connection has, newcomers are refused.
TEST_F(Crowding, AtTheConnectionCapAJoinReplacesAConnectionWithoutRequest) {
    endpoint::EndpointLimits limits;
    limits.accept.max_connections = 4;
    limits.accept.fresh_grace = 0ms;  // those without a request are past it at once
    start(limits);
    KlevClient& first = client("127.0.0.1");
    EXPECT_EQ(play(first), "joined");

    // Three connections that never send their request.
    KlevClient& idle = client("127.0.0.6");
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    ASSERT_TRUE(config);
    std::vector<quic::Connection> requestless;
    for (int i = 0; i < 3; ++i) {
        auto c = idle.run(idle.endpoint().connect(addr, *config, "localhost"));
        ASSERT_TRUE(c) << c.error().text;
        requestless.push_back(*c);
    }

    // Each newcomer replaces the oldest of them, never a player.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(play(client("127.0.0.1")), "joined") << i;
        auto reason = idle.wait_closed(requestless[static_cast<std::size_t>(i)], 5000ms);
        ASSERT_TRUE(reason) << i;
        EXPECT_EQ(reason->reason, quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        for (std::size_t later = static_cast<std::size_t>(i) + 1; later < requestless.size(); ++later) {
            EXPECT_FALSE(requestless[later].close_reason()) << i << " " << later;
        }
    }
    EXPECT_TRUE(wait_for_clients(4));

    // Every connection plays: the next is refused, and nobody is dropped.
    const std::string refused = play(client("127.0.0.1"));
    EXPECT_TRUE(refused.find(quic::TOO_MANY_CONNECTIONS_IN_TOTAL) != std::string::npos) << refused;
    for (const auto& j : kept) EXPECT_FALSE(j.connection.close_reason());
    EXPECT_EQ(game_clients(), 4u);
}

}  // namespace crowding_test
