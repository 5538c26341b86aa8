// Play and Discover answers of an endpoint in this process, whose view of
// where clients come from is set by the test: 127.0.0.1 is this machine,
// 127.0.0.2 the local network, 127.0.0.3 the internet. The games are
// stand-ins: the test holds the receiving ends of their connection channels.

#include <gtest/gtest.h>

#include <asio/detached.hpp>
#include <asio/use_future.hpp>

#include <atomic>
#include <future>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "net/connection_listener/networked.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/socket/udp.hpp"
#include "support/klev_client.hpp"
#include "support/running_endpoint.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace {

namespace endpoint = skarvelons::net::server::endpoint;
namespace router = endpoint::router;
namespace privacy = skarvelons::wire::privacy;
namespace listener = skarvelons::wire::connection_listener;
using skarvelons::net::address::AddressClass;
using skarvelons::test::KlevClient;

// Prefix of the error a client gets when the endpoint answered its Play request with a failure;
// play() strips it so answers compare as the bare reason.
const std::string understood = "response: understod request but failed: ";

// Port 0: only the address matters, both for a test client's source and for the endpoint's
// wildcard socket.
asio::ip::udp::endpoint from(const char* ip) { return {asio::ip::make_address(ip), 0}; }

// One game to register: the id a Play request names and the privacy config the endpoint applies to
// joins and Discover listings.
struct Game {
    std::string id;
    privacy::PrivacyConfig privacy;
};

class PlayRouting : public ::testing::Test {
protected:
    // Starts an endpoint with one stand-in game per entry.
    void start(const std::vector<Game>& games) {
        // Binding "::" port 0 lets the system pick a free port; the router is told that port, and
        // Discover must report it back (checked against addr.port() below).
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), from("::"));
        ASSERT_TRUE(socket);
        router::Router r(std::make_shared<skarvelons::net::runtime::notify::Notify>(), socket->local_endpoint().port());
        for (const auto& g : games) {
            auto [rx, tx] = skarvelons::net::connection_listener::NetworkedConnectionListener::create();
            auto [admin, admin_rx] = skarvelons::net::runtime::channel::bounded<skarvelons::net::server::ServerMessage>(1);
            router::GameDetails details;
            details.name = *router::GameId::try_new(g.id);
            details.privacy = g.privacy;
            // Each game gets a fresh ClientCounts; the receiving end of its connection channel is
            // kept in listeners under the same id so play() can answer for it.
            ASSERT_TRUE(r.add_game_server(*router::GameId::try_new(g.id),
                                          router::GameServer(std::move(tx), std::move(admin),
                                                             std::make_shared<skarvelons::net::server::ClientCounts>(),
                                                             std::move(details))));
            listeners.emplace(g.id, std::move(rx));
        }
        auto started = running.start(runtime, {}, std::move(r), std::move(*socket), [](const asio::ip::address& ip) {
            if (ip == asio::ip::make_address("127.0.0.2")) return AddressClass::LocalNetwork;
            if (ip == asio::ip::make_address("127.0.0.3")) return AddressClass::Global;
            return AddressClass::Loopback;
        });
        ASSERT_TRUE(started) << started.error();
        server = running.server;
        addr = running.addr;
    }

    // Everything the endpoint started has ended before the runtime goes.
    void TearDown() override {
        // A test whose start() failed has no server, so there is nothing to stop.
        if (!server) return;
        // The server reference goes first, then the running endpoint, then the listeners; runtime
        // is declared first, so it is destroyed after all of them.
        server.reset();
        running.close();
        listeners.clear();
    }

    // The game that received a Play request rejects it with its own id, so
    // the client learns where it went.
    std::string play(KlevClient& client, const std::string& id) {
        // Set once the client has its answer, so the polling thread stops early instead of running
        // its full count.
        std::atomic<bool> done{false};
        std::thread game([&] {
            // Up to 4000 rounds of 5 ms, about 20 s, polling every listener; an incoming
            // connection is rejected with "at " plus the game's id.
            for (int i = 0; i < 4000 && !done; ++i) {
                for (auto& [game_id, l] : listeners) {
                    auto polled = l.get();
                    if (auto* in = std::get_if<listener::Incoming>(&polled)) {
                        listener::reject(std::move(in->connection), "at " + game_id);
                    }
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        auto joined = client.play(addr, id);
        // A successful join yields "joined"; anything else yields the error text the client
        // received.
        const std::string answer = joined ? "joined" : joined.error();
        done = true;
        game.join();
        // With the prefix removed an answer reads just "at local"; errors without the prefix, such
        // as "access denied", pass through unchanged.
        if (answer.starts_with(understood)) return answer.substr(understood.size());
        return answer;
    }

    skarvelons::net::runtime::Runtime runtime{2};
    skarvelons::test::RunningEndpoint running;
    std::shared_ptr<endpoint::ServerEndpoint> server;
    // Keyed by game id; erasing an entry closes that game's channel, which the stopped-game test
    // relies on.
    std::map<std::string, skarvelons::net::connection_listener::NetworkedConnectionListener> listeners;
    asio::ip::udp::endpoint addr;
};

// Puts the same level in both fields of the config.
privacy::PrivacyConfig both(privacy::PrivacyLevel level) { return {level, level}; }

// A game is joinable only when the client's class falls within its joinability, and Discover lists
// only games whose discoverability covers the class, in id order as the cases show.
TEST_F(PlayRouting, JoinabilityAgainstAddressClassAndDiscoverability) {
    using L = privacy::PrivacyLevel;
    start({{"none", both(L::None)}, {"loopback", both(L::Loopback)}, {"local", both(L::Local)},
           {"global", both(L::Global)}});
    struct Case {
        const char* ip;
        std::vector<std::string> joins;  // the answer for none, loopback, local, global
        std::vector<std::string> listed;
    };
    const std::string denied = "access denied";
    // Rows go from most to least trusted: loopback reaches three games, the local network two, the
    // internet only "global"; "none" is denied to everyone.
    const Case cases[] = {
        {"127.0.0.1", {denied, "at loopback", "at local", "at global"}, {"global", "local", "loopback"}},
        {"127.0.0.2", {denied, denied, "at local", "at global"}, {"global", "local"}},
        {"127.0.0.3", {denied, denied, denied, "at global"}, {"global"}},
    };
    for (const auto& c : cases) {
        KlevClient client(from(c.ip));
        std::vector<std::string> joins;
        for (const char* id : {"none", "loopback", "local", "global"}) joins.push_back(play(client, id));
        EXPECT_EQ(joins, c.joins) << c.ip;

        auto message = client.discover(addr);
        ASSERT_TRUE(message) << message.error();
        std::vector<std::string> listed;
        // Only the official source is read; at() throws, failing the test, if Discover returned no
        // official list.
        for (const auto& s : message->servers.at(skarvelons::net::discovery::Source::official())) {
            listed.emplace_back(s.game_id.view());
            EXPECT_EQ(s.port, addr.port());
        }
        EXPECT_EQ(listed, c.listed) << c.ip;
    }
}

// An unknown id falls back to the game named "default", and the client is judged by that game's
// joinability: the local client gets in, while the global one is denied even though "open" would
// admit it directly.
TEST_F(PlayRouting, FallbackToDefaultIsJudgedByDefaultsJoinability) {
    using L = privacy::PrivacyLevel;
    start({{"default", both(L::Local)}, {"open", both(L::Global)}});
    KlevClient local(from("127.0.0.2"));
    EXPECT_EQ(play(local, "unknown"), "at default");
    KlevClient global(from("127.0.0.3"));
    EXPECT_EQ(play(global, "unknown"), "access denied");
    EXPECT_EQ(play(global, "open"), "at open");
}

TEST_F(PlayRouting, AGameThatStoppedAnswersInsteadOfLeavingTheClientWaiting) {
    using L = privacy::PrivacyLevel;
    start({{"gone", both(L::Global)}, {"dropping", both(L::Global)}});
    KlevClient client;
    // The game ended: its channel is closed when the request arrives.
    listeners.erase("gone");
    auto joined = client.play(addr, "gone");
    ASSERT_FALSE(joined);
    EXPECT_EQ(joined.error(), understood + "game server stopped");

    // The game ends with the connection still queued, undecided.
    std::thread game([&] {
        for (int i = 0; i < 4000; ++i) {
            auto polled = listeners.at("dropping").get();
            // Returning drops the polled connection unanswered, and the endpoint must still answer
            // the client.
            if (std::holds_alternative<listener::Incoming>(polled)) return;  // dropped here
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    });
    // The client must get an answer here; the polling thread only ever drops the connection, never
    // answers it.
    auto dropped = client.play(addr, "dropping");
    game.join();
    ASSERT_FALSE(dropped);
    EXPECT_EQ(dropped.error(), understood + "game server stopped");
}

}  // namespace
