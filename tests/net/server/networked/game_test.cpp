// A client and the real game server in one process over loopback QUIC:
// the server endpoint's part is played by a small router that answers the
// Play request and hands the connection to the game's listener; the game
// runs in the server process's task (run_game) on the same event loop, and
// ticks when the test moves the loop's clock on.
#include "net/connection_listener/networked.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/client.hpp"
#include "net/message_stream/networked/server.hpp"
#include "net/server/game_loop.hpp"
#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"
#include "support/eventually.hpp"
#include "support/loopback.hpp"
#include "support/message_text.hpp"
#include "support/moved_clock.hpp"
#include "wire/connection_listener/connection_listener.hpp"

#include <asio/detached.hpp>

namespace skarvelons::test {
namespace {

namespace conn = net::klev::conn;
namespace init = wire::klev::init;
namespace msg = wire::message;
namespace networked = net::message_stream::networked;
using wire::connection_listener::Incoming;
using net::connection_listener::NetworkedConnectionListener;
using wire::message_stream::MsError;
using wire::Security;

asio::awaitable<void> route_one(quic::Connection c, net::connection_listener::ConnectionSender games,
                                std::chrono::milliseconds hold_limit) {
    conn::ConnectionHandle handle(c);
    auto stream = co_await handle.accept_stream();
    if (!stream) co_return;
    auto received = co_await conn::server_recv(stream->receiver, std::move(stream->sender));
    if (!received) co_return;
    auto* play = std::get_if<init::request::Play>(&received->request);
    if (!play) co_return;
    auto incoming = co_await networked::IncomingServerMessageStream::try_new(
        c, c.remote_address(), std::move(stream->receiver), std::move(received->response), hold_limit);
    if (!incoming) co_return;
    // A named value: g++ 12 destroys a temporary argument of a co_await twice.
    Incoming item{std::move(*incoming), std::move(play->play)};
    co_await games.send(std::move(item));
}

asio::awaitable<void> serve(quic::Endpoint server, net::connection_listener::ConnectionSender games,
                            std::chrono::milliseconds hold_limit = networked::STREAM_HOLD_LIMIT) {
    while (auto c = co_await server.accept()) {
        asio::co_spawn(co_await asio::this_coro::executor, route_one(*c, games, hold_limit), asio::detached);
    }
}

// The game as the server process's task runs it, by reference: the test
// looks at its clients between ticks, on the same thread.
struct GameRef {
    rules::Server& server;
    std::size_t player_count() const { return server.player_count(); }
    std::size_t client_count() const { return server.client_count(); }
    bool update(float dt, std::vector<net::server::ServerMessage> admin) { return server.update(dt, std::move(admin)); }
    void close_clients() { server.close_clients(); }
};

// Starts the game's task; `ended` is set once it is over (its listener
// closed: every connection sender gone).
void start_game(const asio::any_io_executor& ex, rules::Server& server, bool& ended) {
    auto [admin, admin_rx] = net::runtime::channel::bounded<net::server::ServerMessage>(1);
    net::server::ClientCountNotify counts{.counts = std::make_shared<net::server::ClientCounts>(), .notify = {}};
    asio::co_spawn(ex, net::server::run_game(GameRef{server}, std::move(admin_rx), std::move(counts)),
                   [&ended](std::exception_ptr e) {
                       EXPECT_FALSE(e);
                       ended = true;
                   });
}

// Runs ticks, moving the clock on a tick period at a time (at most `limit`),
// until `done` holds.
asio::awaitable<bool> ticks_until(quic::Endpoint endpoint, std::function<bool()> done,
                                  std::chrono::nanoseconds limit = std::chrono::seconds(10)) {
    co_await pass_time(endpoint, limit, net::server::TICK_PERIOD, done);
    co_return done();
}

init::PlayRequest play_request(std::string_view name) {
    init::PlayRequest r;
    r.game_id = "default";
    r.style.name = *world::player::style::PlayerName::try_new(name);
    r.style.colour = world::colour::Colour(200, 10, 10);
    return r;
}

TEST(NetworkedGame, JoinPlayTalkRefuseAndClose) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto config = rules::deserialise_config(
            "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
            "max_clients: Some(1), instructions: Some(\"Welcome.\"))");
        CO_ASSERT_TRUE(config.has_value());
        auto made = rules::Server::try_new(std::move(*config), "config.ron", false);
        CO_ASSERT_TRUE(made.has_value());
        rules::Server& server = *made;
        auto [listener, games] = NetworkedConnectionListener::create();
        server.listener = std::make_unique<NetworkedConnectionListener>(std::move(listener));

        auto endpoint = make_server(ex);
        asio::co_spawn(ex, serve(endpoint, games), asio::detached);
        bool game_ended = false;
        start_game(ex, server, game_ended);
        auto client_ep = *quic::client_endpoint(ex);

        // Join: the first message is the client's own world.
        auto ca = co_await client_ep.connect(loopback4(endpoint), insecure(), "localhost");
        CO_ASSERT_TRUE(ca.has_value());
        auto joined = co_await networked::ClientMessageStream::try_new(*ca, Security::Secure, play_request("Ada"));
        CO_ASSERT_TRUE(joined.has_value());
        auto& client = joined->stream;
        const auto* world_msg = std::get_if<msg::WorldMessage>(&joined->first);
        CO_ASSERT_TRUE(world_msg != nullptr);
        const auto* init_world = std::get_if<msg::world_message::InitWorld>(world_msg);
        CO_ASSERT_TRUE(init_world != nullptr);
        EXPECT_EQ(init_world->id, world::PlayerId{0});
        EXPECT_TRUE(init_world->world.players.contains(world::PlayerId{0}));

        // Inputs on the stream (3 steps), by datagram (steps 4 to 8), with
        // malformed datagrams in between that change nothing; then a command
        // and a chat line.
        msg::InputPair pair;
        pair.update.input_state = world::player::input_state::InputState::from_parts(0, 1, false, false);
        pair.count = 3;
        CO_ASSERT_TRUE(client->send(pair).has_value());
        CO_ASSERT_TRUE(client->flush().has_value());
        const bool streamed = co_await ticks_until(endpoint, [&] {
            return !server.clients.empty() && server.clients.at(world::PlayerId{0}).update_queue.latest >= 3;
        });
        CO_ASSERT_TRUE(streamed);
        for (const auto& bad : {std::vector<std::uint8_t>{1, 2, 3}, std::vector<std::uint8_t>(8, 0),
                                std::vector<std::uint8_t>{4, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}}) {
            EXPECT_TRUE(ca->send_datagram(bad).has_value());
        }
        msg::BulkUpdate bulk;
        bulk.first_step = 4;
        bulk.runs.push_back(msg::InputRun{pair.update, 5});
        CO_ASSERT_TRUE(client->send(bulk).has_value());
        CO_ASSERT_TRUE(client->flush().has_value());  // the datagram leaves with the flush
        const auto& queue = server.clients.at(world::PlayerId{0}).update_queue;
        co_await ticks_until(endpoint, [&] { return queue.latest >= 8; });
        EXPECT_EQ(queue.latest, 8u);
        EXPECT_EQ(queue.stream_count, 3u);

        CO_ASSERT_TRUE(client->send(msg::ClientTextInput{msg::text_input::Command{msg::Text::new_truncate("teams")}})
                           .has_value());
        CO_ASSERT_TRUE(client->send(msg::ClientTextInput{
                                        msg::text_input::Chat{msg::ChatKind::Global, msg::Text::new_truncate("hello")}})
                           .has_value());
        CO_ASSERT_TRUE(client->flush().has_value());

        // World updates acknowledge the inputs; the texts arrive in order.
        std::vector<std::string> texts;
        std::uint64_t acked = 0;
        for (int i = 0; i < 2000 && (texts.size() < 4 || acked < 8); ++i) {
            auto r = client->receive();
            CO_ASSERT_TRUE(r.has_value());
            if (!*r) {
                co_await pass_time(endpoint, net::server::TICK_PERIOD, net::server::TICK_PERIOD);
                continue;
            }
            if (auto* w = std::get_if<msg::WorldMessage>(&**r)) {
                if (auto* u = std::get_if<msg::world_message::Update>(w)) acked = std::max(acked, u->acked_steps);
            }
            if (auto t = show_text(**r); !t.empty()) texts.push_back(t);
        }
        EXPECT_EQ(texts, (std::vector<std::string>{"Notice:Welcome.", "Echo:teams", "Reply:Teams are not enabled.",
                                                   "Chat:hello"}));
        EXPECT_GE(acked, 8u);

        // A second client finds the game full.
        auto cb = co_await client_ep.connect(loopback4(endpoint), insecure(), "localhost");
        CO_ASSERT_TRUE(cb.has_value());
        auto refused = co_await networked::ClientMessageStream::try_new(*cb, Security::Secure, play_request("Bob"));
        CO_ASSERT_FALSE(refused.has_value());
        EXPECT_EQ(refused.error(), "response: understod request but failed: too many clients, limit is 1");
        EXPECT_EQ(server.clients.size(), 1u);

        // A clean close: the game notices and removes the client.
        wire::message_stream::close(std::move(client));
        co_await ticks_until(endpoint, [&] { return server.clients.empty(); });
        EXPECT_TRUE(server.clients.empty());
        EXPECT_TRUE(server.world.players.empty());

        // The game runs until its listener closes: the endpoint, then the
        // test, drop their senders.
        EXPECT_FALSE(game_ended);
        endpoint.close(0, "server shutting down");
        client_ep.close(0, "");
        games.reset();
        const bool ended = co_await ticks_until(endpoint, [&] { return game_ended; });
        EXPECT_TRUE(ended);
    });
}

// A client that joins and then reads nothing keeps its slot only until its
// receive window is full and the game's stream has been held back for the
// hold limit (small here, as is the window): it is removed, its connection
// closed with the reason, and a player from another address takes the slot.
TEST(NetworkedGame, AClientThatStopsReadingIsRemovedAndItsSlotFreed) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto config = rules::deserialise_config(
            "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
            "max_clients: Some(1))");
        CO_ASSERT_TRUE(config.has_value());
        auto made = rules::Server::try_new(std::move(*config), "config.ron", false);
        CO_ASSERT_TRUE(made.has_value());
        rules::Server& server = *made;
        auto [listener, games] = NetworkedConnectionListener::create();
        server.listener = std::make_unique<NetworkedConnectionListener>(std::move(listener));

        auto endpoint = make_server(ex);
        asio::co_spawn(ex, serve(endpoint, games, std::chrono::milliseconds(200)), asio::detached);
        bool game_ended = false;
        start_game(ex, server, game_ended);

        // The squatter's windows hold a few ticks of the game.
        auto small = std::make_shared<quic::TransportConfig>(*short_idle(std::chrono::milliseconds(5000)));
        small->max_stream_data = 2048;
        small->max_data = 8192;
        auto squatter_ep = *try_client_endpoint(ex, asio::ip::make_address("127.0.0.5"));
        auto squatter = co_await squatter_ep.connect(loopback4(endpoint), insecure(small), "localhost");
        CO_ASSERT_TRUE(squatter.has_value());
        conn::ConnectionHandle squatter_handle(*squatter);
        init::Request squat = init::request::Play{play_request("Squatter")};
        auto sent = co_await conn::client_send(squatter_handle, std::move(squat));
        CO_ASSERT_TRUE(sent.has_value());
        co_await ticks_until(endpoint, [&] { return !server.clients.empty(); });
        CO_ASSERT_TRUE(server.clients.size() == 1u);

        // Removed: its connection ends with the reason.
        co_await ticks_until(endpoint, [&] { return squatter->close_reason().has_value(); });
        auto reason = squatter->close_reason();
        CO_ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
        // Held back for the hold limit, under a second.
        EXPECT_EQ(reason->reason, "removed for falling behind the game");
        co_await ticks_until(endpoint, [&] { return server.clients.empty(); });
        EXPECT_TRUE(server.clients.empty());

        // The slot is free for a player from elsewhere.
        auto client_ep = *try_client_endpoint(ex, asio::ip::make_address("127.0.0.1"));
        auto honest = co_await client_ep.connect(loopback4(endpoint), insecure(), "localhost");
        CO_ASSERT_TRUE(honest.has_value());
        auto joined = co_await networked::ClientMessageStream::try_new(*honest, Security::Secure, play_request("Ada"));
        CO_ASSERT_TRUE(joined.has_value());
        const auto* world_msg = std::get_if<msg::WorldMessage>(&joined->first);
        CO_ASSERT_TRUE(world_msg != nullptr);
        EXPECT_TRUE(std::holds_alternative<msg::world_message::InitWorld>(*world_msg));
        EXPECT_EQ(server.clients.size(), 1u);

        joined->stream.reset();
        EXPECT_FALSE(game_ended);
        endpoint.close(0, "server shutting down");
        client_ep.close(0, "");
        squatter_ep.close(0, "");
        games.reset();
        const bool ended = co_await ticks_until(endpoint, [&] { return game_ended; });
        EXPECT_TRUE(ended);
    });
}

}  // namespace
}  // namespace skarvelons::test
