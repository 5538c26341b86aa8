// The publication stream from a router to a subscription reader over
// loopback QUIC.
#include "net/klev/conn/conn.hpp"
#include "net/server/endpoint/publish/publication.hpp"
#include "net/server/endpoint/publish/stream.hpp"
#include "support/loopback.hpp"
#include "support/started.hpp"

#include <asio/detached.hpp>

namespace skarvelons::test {
namespace {

namespace conn = net::klev::conn;
namespace init = wire::klev::init;
namespace router = net::server::endpoint::router;
namespace publish = net::server::endpoint::publish;
namespace publication = net::server::endpoint::publish::publication;
namespace sm = publish::subscribe_message;
using wire::privacy::PrivacyConfig;
using wire::privacy::PrivacyLevel;
using net::address::AddressClass;

// The optional is dereferenced unchecked, so only valid ids may be passed.
router::GameId id(std::string_view text) { return *router::GameId::try_new(text); }

// What the test keeps of a registered game: the counts it changes to make player numbers move, and
// the admin receiver so that channel stays open.
struct Game {
    // Shared with the GameServer, so changing players here changes what the router reads.
    std::shared_ptr<net::server::ClientCounts> counts = std::make_shared<net::server::ClientCounts>();
    net::server::AdminReceiver admin;
};

// The GameServer gets an empty ConnectionSender, since no connection is routed in these tests; the
// admin receiver is moved into g to outlive this call.
router::GameServer game(Game& g, PrivacyConfig privacy, std::string_view name = "") {
    auto [tx, rx] = skarvelons::net::runtime::channel::bounded<net::server::ServerMessage>(4);
    g.admin = std::move(rx);
    router::GameDetails details;
    details.name = *skarvelons::utils::max_len::MaxLenArcStr<64>::try_new(name);
    details.privacy = privacy;
    return router::GameServer(router::ConnectionSender(), std::move(tx), g.counts, std::move(details));
}

// Builds the record the stream is expected to send for a game behind router port 4080, so batches
// compare equal.
publish::DiscoveryServer record(std::string_view game_id, std::uint64_t players = 0, std::string_view name = "") {
    publish::DiscoveryServer s;
    s.port = 4080;
    s.player_count = players;
    s.game_id = id(game_id);
    s.name = *skarvelons::utils::max_len::MaxLenArcStr<64>::try_new(name);
    return s;
}

// A game is published only when it is joinable from anywhere and discoverable to the subscriber's
// class; a Local-joinable game is left out even for a Loopback subscriber.
TEST(PublishedServers, OnlyGamesJoinableFromAnywhereAndDiscoverableToTheSubscriber) {
    struct Case {
        PrivacyLevel discoverability;
        PrivacyLevel joinability;
        AddressClass subscriber;
        bool published;
    };
    std::vector<Case> cases{
        {PrivacyLevel::Global, PrivacyLevel::Global, AddressClass::Global, true},
        {PrivacyLevel::Local, PrivacyLevel::Global, AddressClass::Global, false},
        {PrivacyLevel::Local, PrivacyLevel::Global, AddressClass::LocalNetwork, true},
        {PrivacyLevel::Loopback, PrivacyLevel::Global, AddressClass::Loopback, true},
        {PrivacyLevel::None, PrivacyLevel::Global, AddressClass::Loopback, false},
        // Only loopback or local joins: never published, whoever subscribes.
        {PrivacyLevel::Local, PrivacyLevel::Local, AddressClass::Loopback, false},
        {PrivacyLevel::Loopback, PrivacyLevel::Loopback, AddressClass::Loopback, false},
    };
    for (const auto& c : cases) {
        net::discovery::ListedGame g;
        g.game_id = id("g");
        g.discoverability = c.discoverability;
        g.joinability = c.joinability;
        // 4080 is the port written into each published record.
        auto out = publish::published_servers(std::vector{g}, c.subscriber, 4080);
        EXPECT_EQ(out.size(), c.published ? 1u : 0u)
            << static_cast<int>(c.discoverability) << "/" << static_cast<int>(c.joinability) << " to class "
            << static_cast<int>(c.subscriber);
    }
}

// Requires the next message to be BatchArrived; on a failed receive or another message the
// expectation fails and an empty batch comes back, so the caller's comparison fails too instead of
// the test hanging.
asio::awaitable<publish::Batch> next_batch(skarvelons::net::runtime::channel::Receiver<publication::Addressed>& rx) {
    auto got = co_await rx.receive();
    EXPECT_TRUE(got.has_value());
    if (!got) co_return publish::Batch{};
    auto* batch = std::get_if<publication::message::BatchArrived>(&got->second);
    EXPECT_NE(batch, nullptr);
    publish::Batch out;
    if (batch) out = std::move(batch->batch);
    co_return out;
}

TEST(PublicationStream, ListThenChangesUntilTheReaderStops) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        const PrivacyConfig open{PrivacyLevel::Global, PrivacyLevel::Global};
        publish::SharedRouter shared(std::make_shared<skarvelons::net::runtime::notify::Notify>(), std::uint16_t{4080});
        Game a, hidden, local_only, later;
        {
            // Three games under one write guard: "a" open, "hidden" joinable anywhere but
            // discoverable to no one, "local" joinable only locally; of these only "a" should be
            // published.
            auto w = shared.write();
            (void)w->add_game_server(id("a"), game(a, open, "A"));
            (void)w->add_game_server(id("hidden"), game(hidden, {PrivacyLevel::None, PrivacyLevel::Global}));
            (void)w->add_game_server(id("local"), game(local_only, {PrivacyLevel::Local, PrivacyLevel::Local}));
        }

        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // The receiving side asks, as a publication server does.
        Started subscribe(ex, conn::client_send(conn::ConnectionHandle(p.client),
                                                init::request::Publish{init::publish::Subscribe{}}));
        auto accepted = co_await conn::ConnectionHandle(p.server).accept_stream();
        CO_ASSERT_TRUE(accepted.has_value());
        auto received = co_await conn::server_recv(accepted->receiver, std::move(accepted->sender));
        CO_ASSERT_TRUE(received.has_value());
        // The success answer is written unflushed before the stream starts, and run_stream then
        // writes its batches on the same sender.
        CO_ASSERT_TRUE((co_await received->response.send_unflushed(init::RawResponse::success(0))).has_value());
        Started streaming(ex, publish::run_stream(std::move(received->response).into_sender(),
                                                  AddressClass::Loopback, shared));

        auto stream = co_await subscribe.get();
        CO_ASSERT_TRUE(stream.has_value());
        auto [tx, rx] = skarvelons::net::runtime::channel::bounded<publication::Addressed>(64);
        // The reader turns the stream into messages addressed with the server's loopback address
        // and sends them through tx.
        asio::co_spawn(ex, publication::read_subscription(std::move(stream->receiver), loopback4(server), {}, tx),
                       asio::detached);
        // Drops the test's sender, so only the reader's copy remains.
        tx.reset();

        publish::Batch batch;
        // The reader first reports Connected, then the initial list as a single Init batch.
        auto connected = co_await rx.receive();
        CO_ASSERT_TRUE(connected && std::holds_alternative<publication::message::Connected>(connected->second));
        batch = co_await next_batch(rx);
        EXPECT_EQ(batch, (publish::Batch{sm::Init{{record("a", 0, "A")}}}));

        // Changing the counts alone sends nothing; notify_changed makes the stream compare again
        // and send the difference as one UpdateClientCount with 3 players and 0 spectators.
        a.counts->players = 3;
        shared.read()->notify_changed();
        batch = co_await next_batch(rx);
        EXPECT_EQ(batch, (publish::Batch{sm::UpdateClientCount{id("a"), 3, 0}}));

        // A notice that changes nothing listed sends nothing; the next batch
        // is the one after the real change.
        hidden.counts->players = 5;
        // Hidden's new count changes nothing listed, so no batch follows; the removal of "a" and
        // the addition of "b" under one write guard then arrive together.
        shared.read()->notify_changed();
        {
            auto w = shared.write();
            (void)w->remove("a");
            (void)w->add_game_server(id("b"), game(later, open));
        }
        batch = co_await next_batch(rx);
        EXPECT_EQ(batch, (publish::Batch{sm::Remove{id("a")}, sm::Add{record("b")}}));

        // Lowering discoverability below the subscriber's class removes it.
        shared.write()->set_privacy("b", {PrivacyLevel::None, PrivacyLevel::Global});
        // No discoverability leaves the game out for a Loopback subscriber, so the stream sends a
        // Remove; restoring open privacy sends the Add again.
        batch = co_await next_batch(rx);
        EXPECT_EQ(batch, (publish::Batch{sm::Remove{id("b")}}));
        shared.write()->set_privacy("b", open);
        batch = co_await next_batch(rx);
        EXPECT_EQ(batch, (publish::Batch{sm::Add{record("b")}}));

        // The reader stops (a publication server dropping the subscription):
        // the stream ends without error.
        p.client.close(0, "");
        auto ended = co_await streaming.get();
        EXPECT_TRUE(ended.has_value()) << (ended ? "" : ended.error());
        // The reader's last message is Closed.
        auto closed = co_await rx.receive();
        CO_ASSERT_TRUE(closed && std::holds_alternative<publication::message::Closed>(closed->second));
        server.close(0, "");
    });
}

}  // namespace
}  // namespace skarvelons::test
