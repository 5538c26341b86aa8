// The client model joined over QUIC to a server that falls silent mid-match
// (the network between them drops everything from then on): the match ends
// with the connection's time-out, in the words the match state logs, and not
// with the inputs that kept piling up meanwhile. Time is the test's to move.
#include "client/match/model/model.hpp"
#include "net/client/multiplayer.hpp"
#include "net/connection_listener/networked.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/server.hpp"
#include "support/counting_relay.hpp"
#include "support/headless_view.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"
#include "support/world_builder.hpp"
#include "wire/connection_listener/connection_listener.hpp"

#include <asio/detached.hpp>

namespace skarvelons::test {
namespace {

namespace conn = net::klev::conn;
namespace msg = wire::message;
using client::match::MatchInput;
using client::match::model::ClientError;
using client::match::model::Model;
using net::connection_listener::NetworkedConnectionListener;
using wire::connection_listener::Incoming;

// The server endpoint's part: the Play handshake, then the connection into
// the game's channel.
asio::awaitable<void> route_one(quic::Connection c, net::connection_listener::ConnectionSender games) {
    conn::ConnectionHandle handle(c);
    auto stream = co_await handle.accept_stream();
    if (!stream) co_return;
    auto received = co_await conn::server_recv(stream->receiver, std::move(stream->sender));
    if (!received) co_return;
    auto* play = std::get_if<wire::klev::init::request::Play>(&received->request);
    if (!play) co_return;
    auto incoming = co_await net::message_stream::networked::IncomingServerMessageStream::try_new(
        c, c.remote_address(), std::move(stream->receiver), std::move(received->response));
    if (!incoming) co_return;
    Incoming item{std::move(*incoming), std::move(play->play)};
    co_await games.send(std::move(item));
}

asio::awaitable<void> serve(quic::Endpoint server, net::connection_listener::ConnectionSender games) {
    while (auto c = co_await server.accept()) {
        asio::co_spawn(co_await asio::this_coro::executor, route_one(*c, games), asio::detached);
    }
}

// The game: takes the first player and sends it the world and a spectator
// count, then keeps its stream open and says nothing more.
asio::awaitable<void> admit_one(NetworkedConnectionListener& listener, std::shared_ptr<wire::BoxedMessageStream> out) {
    for (int i = 0; i < 2000; ++i) {
        auto poll = listener.get();
        if (auto* in = std::get_if<Incoming>(&poll)) {
            *out = wire::connection_listener::accept(std::move(in->connection));
            msg::world_message::InitWorld init;
            init.id = pid(1);
            init.world = world_of_size(100, 100);
            init.world.players.emplace(pid(1), ship_at({0, 0}));
            init.block_size = utils::NonZeroU32::must(16);
            init.width = 4;
            init.height = 2;
            init.runs = {3, 2};
            EXPECT_TRUE((*out)->send(msg::WorldMessage(std::move(init))).has_value());
            // The second stream reaches the client with its first message.
            EXPECT_TRUE((*out)->send(msg::MiscMessage(msg::misc_message::SpectatorCount{0})).has_value());
            EXPECT_TRUE((*out)->flush().has_value());
            co_return;
        }
        co_await sleep_for(std::chrono::milliseconds(2));
    }
    ADD_FAILURE() << "no player came";
}

TEST(SilentServer, TheMatchEndsWithTheConnectionsTimeOutBeforeTheUnacknowledgedInputsLimit) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        // Both ends with the game's own idle time-out (30 s).
        auto server = make_server(ex, quic::transport_config(quic::TransportMode::Normal));
        auto [listener, games] = NetworkedConnectionListener::create();
        asio::co_spawn(ex, serve(server, games), asio::detached);
        games.reset();
        auto relay = CountingRelay::start(ex, loopback4(server));
        auto game_side = std::make_shared<wire::BoxedMessageStream>();
        asio::co_spawn(ex, admit_one(listener, game_side), asio::detached);

        auto client_ep = *quic::client_endpoint(ex);
        wire::PlayRequest request;
        request.style.name = *world::player::style::PlayerName::try_new(std::string_view("Ada"));
        auto joining = net::client::multiplayer(client_ep, "127.0.0.1", relay->address().port(), request, false);
        auto joined = co_await std::move(joining);
        CO_ASSERT_TRUE(joined.has_value());
        auto model = std::make_unique<Model>(std::move(*joined));
        HeadlessView view;
        view.start(model->world, pid(1));
        MatchInput input;
        input.reset_for_match();

        // Frames of 100 ms (24 ticks each): one second of play, then silence.
        MovedClock& clock = clock_of(ex);
        std::optional<ClientError> ended;
        auto frame = [&] {
            clock.advance(100ms);
            auto r = model->update(view, input, 24, -0.002f);
            if (!r) ended = r.error();
        };
        for (int i = 0; i < 10 && !ended; ++i) {
            frame();
            co_await settle(client_ep);
        }
        CO_ASSERT_FALSE(ended.has_value());
        relay->drop_when([](bool, std::size_t) { return true; });
        const auto silent_from = clock.now();
        // 60 s of unacknowledged inputs would end the match on their own.
        for (int i = 0; i < 700 && !ended; ++i) {
            frame();
            co_await settle(client_ep);
        }
        CO_ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(ended->log_line(), "server disconnected: connection timed out");
        const auto silent_for = clock.now() - silent_from;
        // Not before the idle time-out (the last packet may have come up to a
        // frame before the silence), and well before 60 s.
        EXPECT_GE(silent_for, 29s);
        EXPECT_LT(silent_for, 40s);

        model.reset();
        game_side->reset();
        relay->close();
        server.close(0, "");
        client_ep.close(0, "");
    });
}

}  // namespace
}  // namespace skarvelons::test
