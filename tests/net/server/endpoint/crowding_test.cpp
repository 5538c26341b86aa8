// An endpoint in this process with one real game, as crowds meet it: the cap
// on clients per address, the removal of clients that stop reading whatever
// window they offer while readers stay, the cool-down of the addresses of
// removed clients, and room for newcomers at the cap on connections. Where
// clients come from is set by the test: 127.0.0.3 and above are the
// internet, 127.0.0.1 and 127.0.0.2 this machine. The tests of what takes
// minutes move the clock that the endpoint, the game and their clients
// share (support/moved_clock.hpp).

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "net/address/ip_classify.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/client.hpp"
#include "net/message_stream/networked/server.hpp"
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
#include "support/log_capture.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"
#include "support/quic_endpoints.hpp"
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
std::shared_ptr<const quic::ClientConfig> client_config(
    std::uint64_t window, std::chrono::milliseconds idle = std::chrono::milliseconds(30000)) {
    auto c = skarvelons::test::windowed_client_config(window, idle);
    EXPECT_TRUE(c);
    return c;
}

class Crowding : public ::testing::Test {
protected:
    void start(endpoint::EndpointLimits limits = {}) {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), from("::"));
        ASSERT_TRUE(socket);
        auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
        router::Router r(changed, socket->local_endpoint().port());
        ASSERT_EQ(skarvelons::test::add_open_game(r, runtime.executor(), changed, "crowd.ron"), "");
        endpoint::EndpointArgs args;
        args.limits = limits;
        auto started = running.start(runtime, std::move(args), std::move(r), std::move(*socket),
                                     [](const asio::ip::address& ip) {
                                         const auto v4 = skarvelons::net::address::unmap(ip);
                                         if (v4.is_v4() && v4.to_v4().to_bytes()[0] == 127 &&
                                             v4.to_v4().to_bytes()[3] >= 3) {
                                             return AddressClass::Global;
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

    // One worker: a test that moves the clock goes on only after the game's
    // tick that the move brought due, so the game keeps up with the clock.
    skarvelons::net::runtime::Runtime runtime{1};
    skarvelons::test::RunningEndpoint running;
    std::shared_ptr<endpoint::ServerEndpoint> server;
    asio::ip::udp::endpoint addr;
    // A client endpoint on the test's runtime, which the server's endpoint
    // and game loop share: moving the runtime's clock moves it for all.
    quic::Endpoint bind_client(const char* ip) {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), from(ip));
        EXPECT_TRUE(socket);
        return *quic::Endpoint::client(std::move(*socket));
    }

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

// ---- moved time: clients that read, lag, stall or never read ----

using skarvelons::net::message_stream::networked::ClientMessageStream;
namespace msg = skarvelons::wire::message;

// A client that plays as ours does: every frame it reads all that arrived,
// then sends the frame's input steps and, while it plays, the oldest step it
// has not seen acknowledged. Paused, it does nothing, as a stopped process.
struct Peer {
    std::unique_ptr<ClientMessageStream> stream;
    quic::Connection connection;  // seen closed even while paused
    bool spectating = false;
    bool paused = false;
    bool reads = true;        // else it only sends
    bool sends_input = true;  // else it only reads
    std::uint64_t sequence = 0;  // input steps sent
    std::uint64_t acked = 0;     // the acknowledgement last read
    std::size_t updates = 0;     // world updates read
    std::optional<std::string> ended;

    void frame(std::uint32_t steps) {
        if (paused || ended || !stream) return;
        while (reads) {
            auto got = stream->receive();
            if (!got) {
                ended = got.error().to_string();
                return;
            }
            if (!*got) break;
            const auto* world = std::get_if<msg::WorldMessage>(&**got);
            if (const auto* update = world ? std::get_if<msg::world_message::Update>(world) : nullptr) {
                acked = std::max(acked, update->acked_steps);
                ++updates;
            }
        }
        if (!sends_input) return;
        const msg::PlayerUpdate neutral{skarvelons::world::player::Direction(0),
                                        skarvelons::world::player::InputState(4)};
        (void)stream->send(msg::InputPair{neutral, steps});
        sequence += steps;
        if (!spectating && acked < sequence) {
            msg::BulkUpdate bulk{acked + 1, {}};
            for (std::uint64_t left = sequence - acked; left > 0;) {
                const auto n = static_cast<std::uint8_t>(std::min<std::uint64_t>(left, 255));
                bulk.runs.push_back(msg::InputRun{neutral, n});
                left -= n;
            }
            (void)stream->send(std::move(bulk));
        }
        if (auto flushed = stream->flush(); !flushed) ended = flushed.error().to_string();
    }
};

asio::awaitable<std::expected<Peer, std::string>> join_peer(quic::Endpoint ep, asio::ip::udp::endpoint server,
                                                            std::shared_ptr<const quic::ClientConfig> config,
                                                            bool spectate) {
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    auto started = co_await ClientMessageStream::try_new(*c, skarvelons::wire::Security::Insecure,
                                                         play_request("Ada", spectate));
    if (!started) {
        const std::string e = started.error();
        co_return std::unexpected(e.starts_with(understood) ? e.substr(understood.size()) : e);
    }
    Peer peer;
    peer.stream = std::move(started->stream);
    peer.connection = *c;
    peer.spectating = spectate;
    co_return peer;
}

// A client that joins and then never reads nor sends anything: its
// connection, and the halves of its stream that it keeps.
struct Squatter {
    quic::Connection connection;
    conn::Stream kept;
};

asio::awaitable<std::expected<Squatter, std::string>> join_squatter(
    quic::Endpoint ep, asio::ip::udp::endpoint server, std::uint64_t window, bool spectate,
    std::chrono::milliseconds idle = std::chrono::milliseconds(30000)) {
    auto config = client_config(window, idle);
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    conn::ConnectionHandle handle(*c);
    init::Request request = init::request::Play{play_request("Squatter", spectate)};
    auto joined = co_await conn::client_send(handle, std::move(request));
    if (!joined) {
        const std::string e = joined.error().to_string();
        co_return std::unexpected(e.starts_with(understood) ? e.substr(understood.size()) : e);
    }
    co_return Squatter{*c, std::move(*joined)};
}

// Time on the clock that the server and the peers share: moved in steps
// (and running on its own meanwhile), every peer's frame after each step
// with the world steps that fell due.
struct Timeline {
    quic::Endpoint settle_on;
    std::vector<Peer*> peers;
    skarvelons::test::MovedClock& clock;
    skarvelons::test::MovedClock::time_point start = clock.now();
    std::uint64_t steps_given = 0;

    std::chrono::milliseconds passed() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(clock.now() - start);
    }

    // Until `total` more has passed, or `done` holds.
    asio::awaitable<void> pass(std::chrono::milliseconds total, std::chrono::milliseconds step = 250ms,
                               std::function<bool()> done = {}) {
        const auto until = clock.now() + total;
        for (auto now = clock.now(); now < until; now = clock.now()) {
            if (done && done()) co_return;
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now);
            co_await skarvelons::test::pass_time(settle_on, std::min(step, left + 1ms), step);
            const auto due = static_cast<std::uint64_t>((clock.now() - start).count()) * 240 / 1'000'000'000u;
            const auto steps = static_cast<std::uint32_t>(due - steps_given);
            steps_given = due;
            for (Peer* p : peers) p->frame(steps);
        }
    }
};

// Players that read everything stay for minutes whatever window they open,
// and so does a spectator whose window is within the send-ahead limit; a
// client of ours stopped for 20 s stays; a player that never reads nor
// sends is removed within the game's reading limit, for sending no input,
// although its 16 MiB window would take the game most of an hour to fill.
TEST_F(Crowding, ReadersStayWhateverTheirWindowAndANonReadingPlayerGoesInTime) {
    start();
    struct Outcome {
        std::string failure;
        std::optional<quic::CloseReason> squatter;
        std::chrono::milliseconds squatter_gone{0};
        std::vector<std::optional<std::string>> ended;
        std::vector<std::size_t> updates_in_last_minute;
        std::size_t staying = 0;
    };
    auto body = [&]() -> asio::awaitable<Outcome> {
        Outcome out;
        std::vector<quic::Endpoint> eps;
        for (const char* ip : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6", "127.0.0.7"})
            eps.push_back(bind_client(ip));
        // Named values: g++ 12 destroys some temporaries of a co_await twice.
        auto two_mib = client_config(2u << 20);
        auto sixteen_mib = client_config(16u << 20);
        auto our_client = *quic::new_insecure(quic::TransportMode::Normal);
        auto wide = co_await join_peer(eps[0], addr, two_mib, false);
        auto widest = co_await join_peer(eps[1], addr, sixteen_mib, false);
        auto watcher = co_await join_peer(eps[2], addr, two_mib, true);
        auto ours = co_await join_peer(eps[3], addr, our_client, false);
        auto squatter = co_await join_squatter(eps[4], addr, 16u << 20, false);
        if (!wide || !widest || !watcher || !ours || !squatter) {
            out.failure = "cannot join";
            co_return out;
        }
        std::vector<Peer*> peers{&*wide, &*widest, &*watcher, &*ours};
        const auto ex = co_await asio::this_coro::executor;
        Timeline time{eps[0], peers, skarvelons::test::clock_of(ex)};
        std::function<bool()> squatter_gone = [&] { return squatter->connection.close_reason().has_value(); };
        co_await time.pass(62s, 250ms, squatter_gone);
        out.squatter_gone = time.passed();
        // Ours stops for 20 s, as under SIGSTOP, then reads what waited.
        ours->paused = true;
        co_await time.pass(20s);
        ours->paused = false;
        std::vector<std::size_t> before;
        for (Peer* p : peers) before.push_back(p->updates);
        co_await time.pass(60s);
        for (std::size_t i = 0; i < peers.size(); ++i) {
            out.ended.push_back(peers[i]->ended);
            out.updates_in_last_minute.push_back(peers[i]->updates - before[i]);
        }
        out.squatter = squatter->connection.close_reason();
        out.staying = game_clients();
        for (Peer* p : peers) skarvelons::wire::message_stream::close(std::move(p->stream));
        for (const quic::Endpoint& ep : eps) ep.close(0, "");
        co_return out;
    };
    Outcome out = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    ASSERT_EQ(out.failure, "");
    ASSERT_TRUE(out.squatter.has_value()) << "the squatter is still connected";
    EXPECT_EQ(out.squatter->kind, quic::CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(out.squatter->reason, "removed for sending no input for 45 s");
    EXPECT_GE(out.squatter_gone, 40s);
    EXPECT_LE(out.squatter_gone, 62s);
    EXPECT_EQ(out.ended, (std::vector<std::optional<std::string>>(4)));
    // A minute of the game is 14,400 steps, an update each, for every reader.
    for (std::size_t n : out.updates_in_last_minute) EXPECT_GT(n, 14000u);
    EXPECT_EQ(out.staying, 4u);
}

// A spectator's client says nothing of what it read: its streams run at
// most the send-ahead limit beyond its reading (small here), and one that
// never reads is removed once held back for the hold limit (10 s here),
// whatever its window, for falling that far behind; a first removal, its
// address may join again at once. One that falls silent while held back
// times out before the hold limit (its idle time-out is 5 s), and its
// address may join again at once too. A spectator reading through a window
// within the limit stays, and so does a player reading through a far
// larger one: the game watches the player's reading itself, and the limit
// does not hold it back.
TEST_F(Crowding, NonReadingSpectatorsGoOnceHeldWhileReadersStay) {
    endpoint::EndpointLimits limits;
    limits.send_ahead = 64u << 10;
    limits.stream_hold = 10s;
    start(limits);
    struct Outcome {
        std::string failure;
        std::vector<std::optional<quic::CloseReason>> squatters;
        std::vector<std::chrono::milliseconds> gone;
        std::vector<std::string> rejoin;
        std::vector<std::optional<std::string>> ended;
        std::size_t staying = 0;
    };
    auto body = [&]() -> asio::awaitable<Outcome> {
        Outcome out;
        std::vector<quic::Endpoint> eps;
        for (const char* ip : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) eps.push_back(bind_client(ip));
        auto narrow = client_config(limits.send_ahead);
        auto sixteen_mib = client_config(16u << 20);
        auto watcher = co_await join_peer(eps[0], addr, narrow, true);
        auto player = co_await join_peer(eps[1], addr, sixteen_mib, false);
        auto held = co_await join_squatter(eps[2], addr, 16u << 20, true);
        auto silent = co_await join_squatter(eps[3], addr, 16u << 20, true, 5s);
        if (!watcher || !player || !held || !silent) {
            out.failure = "cannot join";
            co_return out;
        }
        const auto ex = co_await asio::this_coro::executor;
        Timeline time{eps[0], {&*watcher, &*player}, skarvelons::test::clock_of(ex)};
        const std::vector<Squatter*> squatters{&*held, &*silent};
        out.gone.assign(squatters.size(), 0ms);
        std::function<bool()> all_gone = [&] {
            bool all = true;
            for (std::size_t i = 0; i < squatters.size(); ++i) {
                if (out.gone[i] == 0ms && squatters[i]->connection.close_reason()) out.gone[i] = time.passed();
                all = all && out.gone[i] != 0ms;
            }
            return all;
        };
        co_await time.pass(10min, 250ms, all_gone);
        for (Squatter* s : squatters) out.squatters.push_back(s->connection.close_reason());
        for (std::size_t i : {2u, 3u}) {
            auto rejoin = co_await join_squatter(eps[i], addr, 16u << 20, true);
            out.rejoin.push_back(rejoin ? "joined" : rejoin.error());
            if (rejoin) rejoin->connection.close(0, "bye");
        }
        co_await time.pass(60s);
        out.ended = {watcher->ended, player->ended};
        out.staying = game_clients();
        skarvelons::wire::message_stream::close(std::move(watcher->stream));
        skarvelons::wire::message_stream::close(std::move(player->stream));
        for (const quic::Endpoint& ep : eps) ep.close(0, "");
        co_return out;
    };
    Outcome out = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    ASSERT_EQ(out.failure, "");
    ASSERT_EQ(out.squatters.size(), 2u);
    ASSERT_TRUE(out.squatters[0].has_value()) << "the non-reading spectator is still connected";
    EXPECT_EQ(out.squatters[0]->reason, "removed for falling 10 s behind the game");
    ASSERT_TRUE(out.squatters[1].has_value()) << "the silent spectator is still connected";
    EXPECT_EQ(out.squatters[1]->kind, quic::CloseReason::Kind::TimedOut);
    // The limit's worth at the game's rate, then the hold limit (the time
    // out, 5 s, for the silent one, which joined at the same time).
    EXPECT_GE(out.gone[0], limits.stream_hold);
    EXPECT_LE(out.gone[0], 2min);
    EXPECT_LT(out.gone[1], out.gone[0]);
    EXPECT_EQ(out.rejoin, (std::vector<std::string>{"joined", "joined"}));
    EXPECT_EQ(out.ended, (std::vector<std::optional<std::string>>(2)));
    EXPECT_EQ(out.staying, 2u);
}

// Four internet addresses, four squatters each, fill the 16 slots and
// rejoin the moment they are removed. An address's squatters go together,
// and the second of them refuses the address for a cool-down, with a text
// that says why and for how long, and players from anywhere else take the
// slots; once the cool-down has passed the address may join again, and a
// removal within 10 minutes of the last refuses it twice as long.
TEST_F(Crowding, RemovedSquattersAddressesCoolDownWhileOthersJoin) {
    start();
    const std::string full = "too many clients, limit is 16";
    const auto cooling = [](const std::string& wait) {
        return "a client from your address sent no input for 45 s and was removed; your address may join again "
               "in " +
               wait;
    };
    struct Outcome {
        std::string failure;
        std::string honest_while_full;
        std::vector<std::string> squatters_after_removal;
        std::vector<std::string> honest_during_cool_down;
        std::string back_after_cool_down;
        std::string after_second_removal;
    };
    auto body = [&]() -> asio::awaitable<Outcome> {
        Outcome out;
        std::vector<quic::Endpoint> squatter_eps, honest_eps;
        for (const char* ip : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"})
            squatter_eps.push_back(bind_client(ip));
        for (const char* ip : {"127.0.0.10", "127.0.0.11", "127.0.0.12", "127.0.0.13"})
            honest_eps.push_back(bind_client(ip));
        const auto answer = [](const std::expected<Squatter, std::string>& r) {
            return r ? std::string("joined") : r.error();
        };
        std::vector<Squatter> squatters;
        for (const quic::Endpoint& ep : squatter_eps) {
            for (int i = 0; i < 4; ++i) {
                auto s = co_await join_squatter(ep, addr, 1u << 20, false);
                if (!s) {
                    out.failure = s.error();
                    co_return out;
                }
                squatters.push_back(std::move(*s));
            }
        }
        auto refused = co_await join_squatter(honest_eps[0], addr, 1u << 20, false);
        out.honest_while_full = answer(refused);
        const auto ex = co_await asio::this_coro::executor;
        Timeline time{squatter_eps[0], {}, skarvelons::test::clock_of(ex)};
        std::function<bool()> all_gone = [&] {
            return std::all_of(squatters.begin(), squatters.end(),
                               [](const Squatter& s) { return s.connection.close_reason().has_value(); });
        };
        co_await time.pass(62s, 250ms, all_gone);
        squatters.clear();
        for (const quic::Endpoint& ep : squatter_eps) {
            auto again = co_await join_squatter(ep, addr, 1u << 20, false);
            out.squatters_after_removal.push_back(answer(again));
        }
        // Honest players come and go through the cool-down, one a 20 s.
        for (int i = 0; i < 12; ++i) {
            const quic::Endpoint& ep = honest_eps[static_cast<std::size_t>(i) % honest_eps.size()];
            auto joined = co_await join_squatter(ep, addr, 1u << 20, false);
            out.honest_during_cool_down.push_back(answer(joined));
            if (joined) joined->connection.close(0, "bye");
            co_await time.pass(20s, 500ms);
        }
        co_await time.pass(61s, 500ms);
        auto back = co_await join_squatter(squatter_eps[0], addr, 1u << 20, false);
        out.back_after_cool_down = answer(back);
        if (back) {
            std::function<bool()> gone = [&] { return back->connection.close_reason().has_value(); };
            co_await time.pass(62s, 250ms, gone);
            auto again = co_await join_squatter(squatter_eps[0], addr, 1u << 20, false);
            out.after_second_removal = answer(again);
        }
        for (const quic::Endpoint& ep : squatter_eps) ep.close(0, "");
        for (const quic::Endpoint& ep : honest_eps) ep.close(0, "");
        co_return out;
    };
    Outcome out = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    ASSERT_EQ(out.failure, "");
    EXPECT_EQ(out.honest_while_full, full);
    EXPECT_EQ(out.squatters_after_removal, std::vector<std::string>(4, cooling("5 minutes")));
    EXPECT_EQ(out.honest_during_cool_down, std::vector<std::string>(12, "joined"));
    EXPECT_EQ(out.back_after_cool_down, "joined");
    EXPECT_EQ(out.after_second_removal, cooling("10 minutes"));
}

// A client removed once costs its address nothing, whatever it was removed
// for and whatever it read: the next join from the address is admitted at
// once. The same again within 10 minutes refuses the address, saying why
// and for how long. A client that sent more than a client may has its
// address refused the first time. Clients of ours that stop (their process
// stalled, their runtime keeping the connection): a player sent no input
// for 45 s, a spectator (whose client says nothing of what it read) was
// held back for the hold limit (10 s here) once its window was full. A
// player that reads but sends nothing, one that sends but reads nothing,
// a spectator that never reads, and one that reads everything through a
// 16 MiB window (its credit comes back only once it has read half of it,
// too late for the send-ahead limit): each is removed for what was
// measured of it.
enum class Act : std::uint8_t {
    Stops,         // reads and sends nothing more, as a stalled process
    StopsReading,  // sends its input on
    StopsSending,  // reads on
    ReadsOn,       // all it is sent, and sends on
    NeverReads,    // joins, then reads and sends nothing (not our client)
    BreaksALimit,  // joins, then sends an item that does not decode (not our client)
};

struct Removals {
    std::string failure;
    std::vector<std::string> removed;  // each round's close reason
    std::vector<std::chrono::milliseconds> after_act;
    std::vector<std::string> rejoin;  // the join from its address right after each
};

// Joins with `config` (a squatter, which is not our client, opens `window`),
// acts after `acts_after`, and waits until removed; then a join from its
// address a second after. Twice, unless that join is refused.
asio::awaitable<Removals> remove_twice(Timeline& time, quic::Endpoint ep, asio::ip::udp::endpoint server,
                                       bool spectate, std::shared_ptr<const quic::ClientConfig> config,
                                       std::uint64_t window, Act act, std::chrono::milliseconds acts_after) {
    Removals out;
    for (int round = 0; round < 2; ++round) {
        std::optional<Peer> peer;
        std::optional<Squatter> squatter;
        if (act == Act::NeverReads || act == Act::BreaksALimit) {
            auto s = co_await join_squatter(ep, server, window, spectate);
            if (!s) {
                out.failure = s.error();
                break;
            }
            squatter = std::move(*s);
        } else {
            auto p = co_await join_peer(ep, server, config, spectate);
            if (!p) {
                out.failure = p.error();
                break;
            }
            peer = std::move(*p);
        }
        const quic::Connection connection = peer ? peer->connection : squatter->connection;
        if (peer) time.peers = {&*peer};
        co_await time.pass(acts_after);
        switch (act) {
            case Act::Stops: peer->paused = true; break;
            case Act::StopsReading: peer->reads = false; break;
            case Act::StopsSending: peer->sends_input = false; break;
            case Act::ReadsOn:
            case Act::NeverReads: break;
            case Act::BreaksALimit: {
                const std::array<std::uint8_t, 2> no_input_pair{1, 0xff};
                auto written = co_await squatter->kept.sender.write(no_input_pair);
                if (written) written = co_await squatter->kept.sender.flush();
                if (!written) out.failure = written.error().to_string();
                break;
            }
        }
        const auto acted_at = time.passed();
        std::function<bool()> gone = [&] { return connection.close_reason().has_value(); };
        co_await time.pass(15min, 250ms, gone);
        const auto reason = connection.close_reason();
        out.removed.push_back(reason ? reason->reason : "not removed");
        out.after_act.push_back(time.passed() - acted_at);
        time.peers.clear();
        if (peer) skarvelons::wire::message_stream::close(std::move(peer->stream));
        // The game's next tick hears of a close that the connection made
        // itself (an item that does not decode).
        co_await time.pass(1s);
        auto next = co_await join_squatter(ep, server, 1u << 20, spectate);
        out.rejoin.push_back(next ? "joined" : next.error());
        if (!next) break;
        next->connection.close(0, "bye");
    }
    co_return out;
}

TEST_F(Crowding, AFirstRemovalCostsItsAddressNothingASecondWithinTenMinutesRefusesIt) {
    endpoint::EndpointLimits limits;
    limits.stream_hold = 10s;
    start(limits);
    struct Case {
        const char* what;
        const char* ip;
        bool spectate;
        std::uint64_t window;  // 0: as our client opens it
        Act act;
        std::chrono::milliseconds acts_after;
        std::string removed;
        std::chrono::milliseconds at_least, at_most;  // after it acted
        std::vector<std::string> rejoin;
    };
    const auto refused = [](const std::string& deed) {
        return "a client from your address " + deed + " and was removed; your address may join again in 5 minutes";
    };
    const std::vector<Case> cases = {
        {"our player, stopped", "127.0.0.3", false, 0, Act::Stops, 10s, "removed for sending no input for 45 s", 45s,
         46s, {"joined", refused("sent no input for 45 s")}},
        {"our spectator, stopped", "127.0.0.4", true, 0, Act::Stops, 60s, "removed for falling 10 s behind the game",
         10s, 2min, {"joined", refused("fell 10 s behind the game")}},
        {"a player that reads but sends no input", "127.0.0.5", false, 16u << 20, Act::StopsSending, 10s,
         "removed for sending no input for 45 s", 45s, 46s, {"joined", refused("sent no input for 45 s")}},
        {"a player that sends but reads nothing", "127.0.0.6", false, 16u << 20, Act::StopsReading, 10s,
         "removed for falling 45 s behind the game", 45s, 47s, {"joined", refused("fell 45 s behind the game")}},
        {"a spectator that never reads", "127.0.0.7", true, 64u << 10, Act::NeverReads, 0s,
         "removed for falling 10 s behind the game", 10s, 2min, {"joined", refused("fell 10 s behind the game")}},
        {"a spectator with a 16 MiB window that reads everything", "127.0.0.8", true, 16u << 20, Act::ReadsOn, 0s,
         "removed for falling 10 s behind the game", 10s, 15min, {"joined", refused("fell 10 s behind the game")}},
    };
    auto body = [&]() -> asio::awaitable<std::vector<Removals>> {
        std::vector<Removals> out;
        const auto ex = co_await asio::this_coro::executor;
        std::vector<quic::Endpoint> eps;
        for (const Case& c : cases) eps.push_back(bind_client(c.ip));
        Timeline time{eps[0], {}, skarvelons::test::clock_of(ex)};
        for (std::size_t i = 0; i < cases.size(); ++i) {
            const Case& c = cases[i];
            auto config = c.window == 0 ? *quic::new_insecure(quic::TransportMode::Normal) : client_config(c.window);
            Removals r = co_await remove_twice(time, eps[i], addr, c.spectate, config, c.window, c.act, c.acts_after);
            out.push_back(std::move(r));
        }
        for (const quic::Endpoint& ep : eps) ep.close(0, "");
        co_return out;
    };
    const std::vector<Removals> out = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    ASSERT_EQ(out.size(), cases.size());
    for (std::size_t i = 0; i < cases.size(); ++i) {
        const Case& c = cases[i];
        const Removals& r = out[i];
        SCOPED_TRACE(c.what);
        EXPECT_EQ(r.failure, "");
        EXPECT_EQ(r.removed, std::vector<std::string>(2, c.removed));
        for (const auto t : r.after_act) {
            EXPECT_GE(t, c.at_least);
            EXPECT_LE(t, c.at_most);
        }
        EXPECT_EQ(r.rejoin, c.rejoin);
    }
}

// A client that sends more than a client may is removed, and its address
// refused at once, for 5 minutes.
TEST_F(Crowding, AClientThatBreaksALimitCostsItsAddressACoolDownAtOnce) {
    start();
    auto body = [&]() -> asio::awaitable<Removals> {
        const auto ex = co_await asio::this_coro::executor;
        quic::Endpoint ep = bind_client("127.0.0.3");
        Timeline time{ep, {}, skarvelons::test::clock_of(ex)};
        auto config = *quic::new_insecure(quic::TransportMode::Normal);
        Removals out = co_await remove_twice(time, ep, addr, false, config, 1u << 20, Act::BreaksALimit, 1s);
        ep.close(0, "");
        co_return out;
    };
    const Removals r = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    EXPECT_EQ(r.failure, "");
    ASSERT_EQ(r.removed.size(), 1u);
    EXPECT_TRUE(r.removed[0].starts_with("deserialisation: ")) << r.removed[0];
    EXPECT_EQ(r.rejoin, std::vector<std::string>{"a client from your address sent more than a client may and was "
                                                 "removed; your address may join again in 5 minutes"});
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

// ---- figures, printed on request (SKARVELONS_COOL_DOWN_FIGURES=1) ----

bool figures_asked() { return std::getenv("SKARVELONS_COOL_DOWN_FIGURES") != nullptr; }

std::string seconds_text(std::chrono::milliseconds t) { return fmt::format("{:.1f} s", static_cast<double>(t.count()) / 1000.0); }

// A client of ours reads for 10 s and then stops for 60 s, twice from one
// address: when it is removed, why, and what a join from its address gets
// right after. A refused second reader joins once the stated wait passed.
TEST_F(Crowding, FiguresOfAReaderThatPausesTwice) {
    if (!figures_asked()) GTEST_SKIP() << "set SKARVELONS_COOL_DOWN_FIGURES=1 to print them";
    start();
    auto body = [&]() -> asio::awaitable<std::string> {
        std::string report;
        quic::Endpoint ep = bind_client("127.0.0.3");
        auto our_client = *quic::new_insecure(quic::TransportMode::Normal);
        const auto ex = co_await asio::this_coro::executor;
        Timeline time{ep, {}, skarvelons::test::clock_of(ex)};
        for (int round = 1; round <= 2; ++round) {
            auto peer = co_await join_peer(ep, addr, our_client, false);
            for (int tries = 0; !peer && tries < 12; ++tries) {
                report += fmt::format("reader {} at {}: refused: {}; waits 5 minutes\n", round,
                                      seconds_text(time.passed()), peer.error());
                co_await time.pass(301s, 1s);
                auto again = co_await join_peer(ep, addr, our_client, false);
                peer = std::move(again);
            }
            if (!peer) co_return report + "no reader could join\n";
            time.peers = {&*peer};
            const auto joined_at = time.passed();
            co_await time.pass(10s);
            peer->paused = true;
            std::function<bool()> gone = [&] { return peer->connection.close_reason().has_value(); };
            co_await time.pass(60s, 250ms, gone);
            const auto reason = peer->connection.close_reason();
            report += fmt::format("reader {} joined at {}: {}\n", round, seconds_text(joined_at),
                                  reason ? fmt::format("removed {} after joining ({} after its pause): \"{}\"",
                                                       seconds_text(time.passed() - joined_at),
                                                       seconds_text(time.passed() - joined_at - 10s), reason->reason)
                                         : std::string("not removed"));
            time.peers.clear();
            skarvelons::wire::message_stream::close(std::move(peer->stream));
            auto next = co_await join_squatter(ep, addr, 1u << 20, false);
            report += fmt::format("  a join from its address right after: {}\n", next ? "joined" : next.error());
            if (next) next->connection.close(0, "bye");
        }
        ep.close(0, "");
        co_return report;
    };
    const std::string report = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    std::printf("%s", report.c_str());
}

// Clients that read everything they are sent, each from an address of its
// own, with the server's own limits: a spectator whose 16 MiB window returns
// credit only once half of it is read, and a player that sends no input.
// When each is removed and why, what the server logs of its address, and
// what a join from its address gets right after.
TEST_F(Crowding, FiguresOfReadersRemovedOnce) {
    if (!figures_asked()) GTEST_SKIP() << "set SKARVELONS_COOL_DOWN_FIGURES=1 to print them";
    start();
    skarvelons::test::LogCapture log;
    auto body = [&]() -> asio::awaitable<std::string> {
        std::string report;
        struct Kind {
            const char* what;
            const char* ip;
            bool spectate;
            bool sends_input;
            std::uint64_t window;
        };
        const Kind kinds[] = {
            {"a spectator with a 16 MiB window that reads everything", "127.0.0.3", true, true, 16u << 20},
            {"a player that reads everything but sends no input", "127.0.0.4", false, false, 16u << 20},
        };
        const auto ex = co_await asio::this_coro::executor;
        for (const Kind& k : kinds) {
            quic::Endpoint ep = bind_client(k.ip);
            auto config = client_config(k.window);
            auto peer = co_await join_peer(ep, addr, config, k.spectate);
            if (!peer) {
                report += fmt::format("{}: cannot join: {}\n", k.what, peer.error());
                continue;
            }
            peer->sends_input = k.sends_input;
            Timeline time{ep, {&*peer}, skarvelons::test::clock_of(ex)};
            std::function<bool()> gone = [&] { return peer->ended.has_value(); };
            co_await time.pass(10min, 250ms, gone);
            const auto reason = peer->connection.close_reason();
            report += fmt::format("{}: {} after {} ({} updates read, all it was sent)\n", k.what,
                                  reason ? "removed: \"" + reason->reason + "\"" : std::string("not removed"),
                                  seconds_text(time.passed()), peer->updates);
            skarvelons::wire::message_stream::close(std::move(peer->stream));
            co_await time.pass(1s);
            for (const std::string& line : log.take_lines()) {
                if (line.find("address block") != std::string::npos || line.find("player (id") != std::string::npos)
                    report += "  server: " + line.substr(line.find(' ') + 1);
            }
            auto next = co_await join_squatter(ep, addr, 1u << 20, false);
            report += fmt::format("  a join from its address right after: {}\n", next ? "joined" : next.error());
            if (next) next->connection.close(0, "bye");
            ep.close(0, "");
        }
        co_return report;
    };
    const std::string report = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    std::printf("%s", report.c_str());
}

// Four addresses hold the 16 slots with four squatters each that never read
// and rejoin 0.3 s after each removal (and each refusal); one honest player
// a second joins (and leaves) from elsewhere, for 190 s of game time. The
// endpoint's limit on Play requests runs on the steady clock, which the
// moved one outpaces: the honest players come from 32 addresses in turn,
// each well within it however fast the machine.
TEST_F(Crowding, FiguresOfRejoiningSquatters) {
    if (!figures_asked()) GTEST_SKIP() << "set SKARVELONS_COOL_DOWN_FIGURES=1 to print them";
    start();
    struct Counts {
        std::size_t honest = 0, honest_in = 0, honest_after = 0, honest_after_in = 0;
        std::size_t squatter_joins = 0, squatter_removals = 0, squatter_refusals = 0;
        std::optional<std::chrono::milliseconds> first_removal;
        std::map<std::string, std::size_t> removal_reasons, refusals, honest_refusals;
    };
    auto body = [&]() -> asio::awaitable<Counts> {
        Counts n;
        std::vector<quic::Endpoint> squatter_eps, honest_eps;
        for (const char* ip : {"127.0.0.3", "127.0.0.4", "127.0.0.5", "127.0.0.6"}) squatter_eps.push_back(bind_client(ip));
        for (int i = 64; i < 96; ++i) honest_eps.push_back(bind_client(fmt::format("127.0.0.{}", i).c_str()));
        struct Slot {
            std::size_t ep = 0;
            std::optional<Squatter> squatter;
            std::chrono::milliseconds retry_at{0};
        };
        std::vector<Slot> slots;
        for (std::size_t i = 0; i < 16; ++i) slots.push_back(Slot{i / 4, std::nullopt, 0ms});
        const auto ex = co_await asio::this_coro::executor;
        Timeline time{squatter_eps[0], {}, skarvelons::test::clock_of(ex)};
        std::chrono::milliseconds next_honest = 1s;
        for (std::size_t honest_i = 0; time.passed() < 190s;) {
            const auto now = time.passed();
            for (Slot& slot : slots) {
                if (slot.squatter) {
                    const auto reason = slot.squatter->connection.close_reason();
                    if (!reason) continue;
                    ++n.squatter_removals;
                    ++n.removal_reasons[reason->reason];
                    if (!n.first_removal) n.first_removal = now;
                    slot.squatter.reset();
                    slot.retry_at = now + 300ms;
                }
                if (now < slot.retry_at) continue;
                auto joined = co_await join_squatter(squatter_eps[slot.ep], addr, 1u << 20, false);
                if (joined) {
                    ++n.squatter_joins;
                    slot.squatter = std::move(*joined);
                } else {
                    ++n.squatter_refusals;
                    ++n.refusals[joined.error()];
                    slot.retry_at = now + 300ms;
                }
            }
            if (now >= next_honest) {
                next_honest += 1s;
                auto joined = co_await join_squatter(honest_eps[honest_i++ % honest_eps.size()], addr, 1u << 20, false);
                ++n.honest;
                if (joined) ++n.honest_in;
                if (!joined) ++n.honest_refusals[joined.error()];
                if (n.first_removal) {
                    ++n.honest_after;
                    if (joined) ++n.honest_after_in;
                }
                if (joined) joined->connection.close(0, "bye");
            }
            co_await time.pass(100ms, 100ms);
        }
        for (const quic::Endpoint& ep : squatter_eps) ep.close(0, "");
        for (const quic::Endpoint& ep : honest_eps) ep.close(0, "");
        co_return n;
    };
    const Counts n = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    std::printf("honest joins admitted: %zu of %zu; after the first removal (at %s): %zu of %zu\n", n.honest_in,
                n.honest, n.first_removal ? seconds_text(*n.first_removal).c_str() : "never", n.honest_after_in,
                n.honest_after);
    std::printf("squatters: %zu joins, %zu removals, %zu refusals\n", n.squatter_joins, n.squatter_removals,
                n.squatter_refusals);
    for (const auto& [reason, count] : n.removal_reasons) std::printf("  removed %zu x: \"%s\"\n", count, reason.c_str());
    for (const auto& [text, count] : n.refusals) std::printf("  refused %zu x: \"%s\"\n", count, text.c_str());
    for (const auto& [text, count] : n.honest_refusals) {
        std::printf("  honest refused %zu x: \"%s\"\n", count, text.c_str());
    }
}

}  // namespace crowding_test
