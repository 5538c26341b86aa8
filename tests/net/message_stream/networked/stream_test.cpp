// A client and a game server in one process over loopback QUIC, through
// ClientMessageStream and IncomingServerMessageStream. The game server side
// is a small scripted listener: it admits one client and refuses the rest.
#include "net/connection_listener/networked.hpp"
#include "net/klev/conn/conn.hpp"
#include "net/message_stream/networked/bulk_update.hpp"
#include "net/message_stream/networked/client.hpp"
#include "net/message_stream/networked/server.hpp"
#include "support/counting_relay.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"
#include "support/started.hpp"
#include "wire/connection_listener/connection_listener.hpp"

#include <asio/detached.hpp>
#include <asio/post.hpp>
#include <fmt/format.h>

#include <future>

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

// What the server endpoint does for a Play request: the server half of the
// handshake, then the incoming connection into the game's channel.
asio::awaitable<void> route_one(quic::Connection c, net::connection_listener::ConnectionSender games) {
    conn::ConnectionHandle handle(c);
    auto stream = co_await handle.accept_stream();
    if (!stream) co_return;
    auto received = co_await conn::server_recv(stream->receiver, std::move(stream->sender));
    if (!received) co_return;
    auto* play = std::get_if<init::request::Play>(&received->request);
    EXPECT_TRUE(play != nullptr);
    if (!play) co_return;
    auto incoming = co_await networked::IncomingServerMessageStream::try_new(
        c, c.remote_address(), std::move(stream->receiver), std::move(received->response));
    EXPECT_TRUE(incoming.has_value()) << (incoming ? "" : incoming.error());
    if (!incoming) co_return;
    Incoming item{std::move(*incoming), std::move(play->play)};
    co_await games.send(std::move(item));
}

asio::awaitable<void> serve(quic::Endpoint server, net::connection_listener::ConnectionSender games) {
    while (auto c = co_await server.accept()) {
        asio::co_spawn(co_await asio::this_coro::executor, route_one(*c, games), asio::detached);
    }
}

init::PlayRequest play_request(std::string_view name) {
    init::PlayRequest r;
    r.game_id = "default";
    r.style.name = *world::player::style::PlayerName::try_new(name);
    r.style.colour = world::colour::Colour(200, 10, 10);
    return r;
}

msg::Message init_world(std::uint32_t id) {
    msg::world_message::InitWorld w;
    w.id = world::PlayerId(id);
    w.block_size = utils::NonZeroU32::must(16);
    w.width = 4;
    w.height = 2;
    w.runs = {3, 2};
    return msg::WorldMessage(std::move(w));
}

msg::Message notice(std::string_view text) {
    return msg::MiscMessage(msg::misc_message::TextOutput{msg::text_output::Notice{msg::Text::new_truncate(std::string(text))}});
}

msg::InputPair input(std::uint16_t dir, std::uint8_t bits, std::uint64_t count) {
    msg::InputPair p;
    p.update.dir = world::player::direction::Direction(dir);
    p.update.input_state = world::player::input_state::InputState(bits);
    p.count = count;
    return p;
}

// Polls the listener once per "tick" until a connection arrives.
asio::awaitable<std::optional<Incoming>> next_incoming(NetworkedConnectionListener& listener) {
    for (int i = 0; i < 2000; ++i) {
        auto poll = listener.get();
        if (auto* in = std::get_if<Incoming>(&poll)) co_return std::move(*in);
        co_await sleep_for(std::chrono::milliseconds(2));
    }
    co_return std::nullopt;
}

// Receives until `n` messages arrived or the stream failed.
asio::awaitable<std::pair<std::vector<msg::Message>, std::optional<MsError>>> receive_n(wire::MessageStream& s,
                                                                                          std::size_t n) {
    std::vector<msg::Message> got;
    for (int i = 0; i < 2000 && got.size() < n; ++i) {
        auto r = s.receive();
        if (!r) co_return std::pair{std::move(got), std::optional<MsError>(r.error())};
        if (*r) {
            got.push_back(std::move(**r));
            continue;
        }
        co_await sleep_for(std::chrono::milliseconds(2));
    }
    co_return std::pair{std::move(got), std::optional<MsError>()};
}

// Receives until the stream fails.
asio::awaitable<std::pair<std::vector<msg::Message>, std::optional<MsError>>> receive_to_end(wire::MessageStream& s) {
    co_return co_await receive_n(s, std::numeric_limits<std::size_t>::max());
}

// A game server's endpoint whose Play requests reach `listener`, as the
// server endpoint would route them, and a client endpoint to reach it.
struct Served {
    quic::Endpoint server;
    NetworkedConnectionListener listener;
    quic::Endpoint client_ep;

    void close() {
        server.close(0, "");
        client_ep.close(0, "");
    }
};

Served serve_game(const asio::any_io_executor& ex) {
    auto server = make_server(ex);
    auto [listener, games] = NetworkedConnectionListener::create();
    asio::co_spawn(ex, serve(server, games), asio::detached);
    games.reset();
    return Served{server, std::move(listener), *quic::client_endpoint(ex)};
}

// How a client joins as "Ada": the Security it reports, the game server's
// first message (the world) and its next one (on the second stream, which
// the client sees with its first message), and where the client connects
// when not straight to the server (a relay).
struct Join {
    Security security = Security::Secure;
    msg::Message first;
    msg::Message welcome;
    std::optional<asio::ip::udp::endpoint> via = std::nullopt;
};

// A client stream and the game server's stream of the same connection.
struct JoinedPair {
    quic::Connection connection;  // the client's
    // What the listener was handed, seen before the game accepted it.
    init::PlayRequest request;
    std::string source;
    wire::BoxedMessageStream server;
    std::unique_ptr<networked::ClientMessageStream> client;
    msg::Message first;  // as the client received it
};

// Joins through `served`: the game accepts the client and sends `join`'s two
// messages. Nothing when a step fails (the failure is recorded).
asio::awaitable<std::optional<JoinedPair>> joined_pair(Served& served, const Join& join) {
    auto ex = co_await asio::this_coro::executor;
    const auto to = join.via ? *join.via : loopback4(served.server);
    auto c = co_await served.client_ep.connect(to, insecure(), "localhost");
    if (!c) {
        ADD_FAILURE() << "connect: " << c.error().text;
        co_return std::nullopt;
    }
    Started joining(ex, networked::ClientMessageStream::try_new(*c, join.security, play_request("Ada")));
    auto in = co_await next_incoming(served.listener);
    if (!in) {
        ADD_FAILURE() << "no incoming connection";
        co_return std::nullopt;
    }
    JoinedPair pair;
    pair.connection = *c;
    pair.request = in->request;
    pair.source = in->connection->source();
    pair.server = wire::connection_listener::accept(std::move(in->connection));
    const bool sent = pair.server->send(join.first).has_value() && pair.server->send(join.welcome).has_value() &&
                      pair.server->flush().has_value();
    if (!sent) {
        ADD_FAILURE() << "the game could not send its first messages";
        co_return std::nullopt;
    }
    auto joined = co_await joining.get();
    if (!joined) {
        ADD_FAILURE() << "join: " << joined.error();
        co_return std::nullopt;
    }
    pair.client = std::move(joined->stream);
    pair.first = std::move(joined->first);
    co_return std::move(pair);
}

TEST(NetworkedStreams, JoinPlayRefuseAndClose) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        const std::size_t limit = 1;

        // Join.
        const Join join{.security = Security::Secure, .first = init_world(7), .welcome = notice("Welcome.")};
        auto joined = co_await joined_pair(s, join);
        CO_ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(joined->request, play_request("Ada"));
        EXPECT_EQ(joined->source.substr(0, 18), "[::ffff:127.0.0.1]");
        wire::BoxedMessageStream& srv = joined->server;
        EXPECT_TRUE(srv->is_networked());
        auto& client = joined->client;
        quic::Connection& ca = joined->connection;
        EXPECT_EQ(joined->first, init_world(7));
        EXPECT_EQ(client->security(), Security::Secure);
        EXPECT_EQ(client->source(), "");
        EXPECT_TRUE(client->is_networked());
        auto [welcome, welcome_err] = co_await receive_n(*client, 1);
        CO_ASSERT_TRUE(welcome.size() == 1);
        EXPECT_EQ(welcome[0], notice("Welcome."));

        // Inputs on the stream and in datagrams, a chat line; a malformed
        // datagram in between is ignored.
        CO_ASSERT_TRUE(client->send(input(100, 0x14, 3)).has_value());
        msg::ClientTextInput chat = msg::text_input::Chat{msg::ChatKind::Global, msg::Text::new_truncate("hello")};
        CO_ASSERT_TRUE(client->send(chat).has_value());
        CO_ASSERT_TRUE(client->flush().has_value());
        msg::BulkUpdate bulk;
        bulk.first_step = 1;
        bulk.runs.push_back(msg::InputRun{input(100, 0x14, 0).update, 3});
        for (const auto& bad : {std::vector<std::uint8_t>{1, 2, 3}, std::vector<std::uint8_t>(8, 0),
                                std::vector<std::uint8_t>{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0}}) {
            EXPECT_TRUE(ca.send_datagram(bad).has_value());
        }
        CO_ASSERT_TRUE(client->send(bulk).has_value());
        CO_ASSERT_TRUE(client->send(input(200, 0x04, 1)).has_value());
        CO_ASSERT_TRUE(client->flush().has_value());

        auto [from_client, from_client_err] = co_await receive_n(*srv, 4);
        EXPECT_FALSE(from_client_err.has_value());
        std::vector<msg::InputPair> inputs;
        std::vector<msg::BulkUpdate> bulks;
        std::vector<msg::ClientTextInput> texts;
        for (auto& m : from_client) {
            if (auto* p = std::get_if<msg::InputPair>(&m)) inputs.push_back(*p);
            if (auto* b = std::get_if<msg::BulkUpdate>(&m)) bulks.push_back(*b);
            if (auto* t = std::get_if<msg::ClientTextInput>(&m)) texts.push_back(*t);
        }
        EXPECT_EQ(inputs, (std::vector<msg::InputPair>{input(100, 0x14, 3), input(200, 0x04, 1)}));
        EXPECT_EQ(texts, std::vector<msg::ClientTextInput>{chat});
        EXPECT_EQ(bulks, std::vector<msg::BulkUpdate>{bulk});

        // World updates and text output, each family in order.
        msg::world_message::Update update;
        update.acked_steps = 4;
        update.update.players[world::PlayerId(7)] = input(100, 0x14, 0).update;
        CO_ASSERT_TRUE(srv->send(msg::WorldMessage(update)).has_value());
        CO_ASSERT_TRUE(srv->send(msg::WorldMessage(msg::world_message::GameSound{msg::GameSoundKind::Start})).has_value());
        CO_ASSERT_TRUE(srv->send(msg::MiscMessage(msg::misc_message::SpectatorCount{2})).has_value());
        msg::ServerTextOutput relayed = msg::text_output::Chat{msg::ChatKind::Global, play_request("Ada").style,
                                                               msg::Text::new_truncate("hello")};
        CO_ASSERT_TRUE(srv->send(msg::MiscMessage(msg::misc_message::TextOutput{relayed})).has_value());
        CO_ASSERT_TRUE(srv->flush().has_value());
        auto [to_client, to_client_err] = co_await receive_n(*client, 4);
        CO_ASSERT_TRUE(to_client.size() == 4);
        std::vector<msg::Message> world_msgs, misc_msgs;
        for (auto& m : to_client) (std::holds_alternative<msg::WorldMessage>(m) ? world_msgs : misc_msgs).push_back(m);
        EXPECT_EQ(world_msgs, (std::vector<msg::Message>{msg::WorldMessage(update),
                                                         msg::WorldMessage(msg::world_message::GameSound{})}));
        EXPECT_EQ(misc_msgs, (std::vector<msg::Message>{msg::MiscMessage(msg::misc_message::SpectatorCount{2}),
                                                        msg::MiscMessage(msg::misc_message::TextOutput{relayed})}));
        EXPECT_GT(client->ping().count(), 0);
        EXPECT_GT(srv->ping().count(), 0);

        // A second client finds the game full.
        auto cb = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(cb.has_value());
        Started refused(ex, networked::ClientMessageStream::try_new(*cb, Security::Secure, play_request("Bob")));
        auto second = co_await next_incoming(s.listener);
        CO_ASSERT_TRUE(second.has_value());
        wire::connection_listener::reject(std::move(second->connection),
                                         "too many clients, limit is " + std::to_string(limit));
        auto refusal = co_await refused.get();
        CO_ASSERT_FALSE(refusal.has_value());
        EXPECT_EQ(refusal.error(), "response: understod request but failed: too many clients, limit is 1");

        // A clean close: what was sent before still arrives, then the reason,
        // and the same error on every later call.
        CO_ASSERT_TRUE(srv->send(notice("Bye.")).has_value());
        CO_ASSERT_TRUE(srv->flush().has_value());
        co_await sleep_for(std::chrono::milliseconds(50));
        wire::message_stream::close(std::move(srv));
        auto [rest, end] = co_await receive_to_end(*client);
        EXPECT_EQ(rest, std::vector<msg::Message>{notice("Bye.")});
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->to_string(), "disconnected: server closed, reason provided: server shutting down");
        EXPECT_EQ(end->kind(), MsError::Kind::Disconnected);
        auto again = client->receive();
        CO_ASSERT_FALSE(again.has_value());
        EXPECT_EQ(again.error(), *end);

        client.reset();
        s.server.close(0, "server shutting down");
        s.client_ep.close(0, "");
    });
}

// Keeps the endpoints' own thread busy while it lives, so the stream tasks
// running there cannot act between the calls a test makes meanwhile.
class HeldEndpointThread {
public:
    explicit HeldEndpointThread(const asio::any_io_executor& endpoint) {
        std::promise<void> holding;
        asio::post(endpoint, [&holding, released = release_.get_future()] {
            holding.set_value();
            released.wait();
        });
        holding.get_future().wait();
    }
    HeldEndpointThread(const HeldEndpointThread&) = delete;
    HeldEndpointThread& operator=(const HeldEndpointThread&) = delete;
    ~HeldEndpointThread() { release_.set_value(); }

private:
    std::promise<void> release_;
};

// A client frame (its inputs on the stream and the same inputs in a
// datagram, one flush) crosses as one packet, several frames as several.
TEST(NetworkedStreams, AFramesInputsAndDatagramShareOnePacket) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto relay = CountingRelay::start(ex, loopback4(s.server));
        const Join join{.security = Security::Secure,
                        .first = init_world(7),
                        .welcome = notice("Welcome."),
                        .via = relay->address()};
        auto joined = co_await joined_pair(s, join);
        CO_ASSERT_TRUE(joined.has_value());
        wire::BoxedMessageStream& srv = joined->server;
        auto& client = joined->client;
        auto [welcome, welcome_err] = co_await receive_n(*client, 1);
        CO_ASSERT_TRUE(welcome.size() == 1);
        CO_ASSERT_TRUE(co_await relay->until_quiet(s.server));

        for (std::uint64_t frames : {1, 3}) {
            SCOPED_TRACE(frames);
            const std::size_t up0 = relay->up();
            std::vector<msg::Message> expected;
            for (std::uint64_t f = 0; f < frames; ++f) {
                msg::BulkUpdate bulk;
                bulk.first_step = 4 * f;
                bulk.runs.push_back(msg::InputRun{input(static_cast<std::uint16_t>(f), 0x14, 0).update, 4});
                {
                    // The whole frame is queued before the transport writes any of it.
                    HeldEndpointThread held(s.client_ep.executor());
                    CO_ASSERT_TRUE(client->send(input(static_cast<std::uint16_t>(f), 0x14, 4)).has_value());
                    CO_ASSERT_TRUE(client->send(bulk).has_value());
                    CO_ASSERT_TRUE(client->flush().has_value());
                }
                expected.push_back(input(static_cast<std::uint16_t>(f), 0x14, 4));
                expected.push_back(bulk);
                // The next frame leaves once this one has arrived.
                auto [got, err] = co_await receive_n(*srv, 2);
                CO_ASSERT_TRUE(got.size() == 2);
                EXPECT_EQ(std::count(expected.begin(), expected.end(), got[0]) +
                              std::count(expected.begin(), expected.end(), got[1]),
                          2);
            }
            CO_ASSERT_TRUE(co_await relay->until_quiet(s.server));
            EXPECT_EQ(relay->up() - up0, frames);
        }
        srv.reset();
        client.reset();
        s.close();
        relay->close();
    });
}

// A raw client that completes the Play handshake by hand.
asio::awaitable<std::optional<conn::Stream>> raw_join(const quic::Connection& c, NetworkedConnectionListener& listener,
                                                       wire::BoxedMessageStream& srv) {
    Started handshake(c.executor(), conn::client_send(conn::ConnectionHandle(c), init::request::Play{play_request("Raw")}));
    auto in = co_await next_incoming(listener);
    if (!in) co_return std::nullopt;
    srv = wire::connection_listener::accept(std::move(in->connection));
    EXPECT_TRUE(srv->send(init_world(1)).has_value());
    EXPECT_TRUE(srv->flush().has_value());
    auto stream = co_await handshake.get();
    if (!stream) co_return std::nullopt;
    co_return std::move(*stream);
}

TEST(NetworkedStreams, OverLongInputEndsTheWholeConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto c = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        wire::BoxedMessageStream srv;
        auto init_stream = co_await raw_join(*c, s.listener, srv);
        CO_ASSERT_TRUE(init_stream.has_value());

        // A length prefix of 257 on the input stream (and no payload).
        std::vector<std::uint8_t> prefix;
        wire::klev::vu30::extend_vu30(prefix, 257);
        CO_ASSERT_TRUE((co_await init_stream->sender.write(prefix)).has_value());
        CO_ASSERT_TRUE((co_await init_stream->sender.flush()).has_value());

        auto [got, end] = co_await receive_to_end(*srv);
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->to_string(), "deserialisation: too long, 257 > 256 bytes");
        // The client's connection ended too.
        for (int i = 0; i < 500 && !c->close_reason(); ++i) co_await sleep_for(std::chrono::milliseconds(4));
        auto reason = c->close_reason();
        CO_ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
        EXPECT_EQ(reason->reason, "deserialisation: too long, 257 > 256 bytes");
        s.close();
    });
}

TEST(NetworkedStreams, HandOversBeyondTheChannelBoundFail) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto c = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        wire::BoxedMessageStream srv;
        auto init_stream = co_await raw_join(*c, s.listener, srv);
        CO_ASSERT_TRUE(init_stream.has_value());
        {
            // The stream's tasks cannot take anything from the channel while it is filled.
            HeldEndpointThread held(s.server.executor());
            // Nothing to send hands nothing over: no wake-up, no room taken.
            for (int i = 0; i < 1000; ++i) CO_ASSERT_TRUE(srv->flush().has_value());
            for (int i = 0; i < 256; ++i) {
                CO_ASSERT_TRUE(srv->send(notice("x")).has_value());
                CO_ASSERT_TRUE(srv->flush().has_value());
            }
            CO_ASSERT_TRUE(srv->send(notice("x")).has_value());
            auto full = srv->flush();
            CO_ASSERT_FALSE(full.has_value());
            EXPECT_EQ(full.error(), MsError::other("sync sender is full"));
            EXPECT_EQ(srv->security(), Security::Insecure);
        }

        // Once a task has ended on the closed connection, a flush with
        // nothing to send still reports it.
        c->close(0, "gone");
        std::expected<void, MsError> failed;
        for (int i = 0; i < 500; ++i) {
            co_await sleep_for(std::chrono::milliseconds(4));
            CO_ASSERT_TRUE(srv->send(notice("x")).has_value());
            failed = srv->flush();
            if (!failed && failed.error() != MsError::other("sync sender is full")) break;
        }
        CO_ASSERT_FALSE(failed.has_value());
        EXPECT_NE(failed.error(), MsError::other("sync sender is full"));
        auto empty = srv->flush();
        CO_ASSERT_FALSE(empty.has_value());
        EXPECT_EQ(empty.error(), failed.error());
        srv.reset();
        s.close();
    });
}

// A world message of `size` bytes whose content names `n`.
msg::Message numbered_world(std::uint32_t n, std::size_t size) {
    msg::world_message::Extension e;
    e.bytes.assign(size, static_cast<std::uint8_t>(n * 7));
    for (std::size_t i = 0; i < 4 && i < size; ++i) e.bytes[i] = static_cast<std::uint8_t>(n >> (8 * i));
    return msg::WorldMessage(std::move(e));
}

// The flushes of several streams in one batch (a tick) arrive complete and
// in order at each client, messages shared by the streams included, and a close or a drop later in the batch comes
// after the stream's last flush.
TEST(NetworkedStreams, ABatchsFlushesArriveInOrderBeforeACloseOrDropInTheBatch) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        constexpr std::uint32_t n_clients = 3;
        std::vector<wire::BoxedMessageStream> srvs;
        std::vector<wire::BoxedMessageStream> clients;
        std::vector<std::vector<msg::Message>> expected(n_clients);
        for (std::uint32_t i = 0; i < n_clients; ++i) {
            const Join join{.security = Security::Local, .first = init_world(i), .welcome = notice("Hi.")};
            auto joined = co_await joined_pair(s, join);
            CO_ASSERT_TRUE(joined.has_value());
            srvs.push_back(std::move(joined->server));
            expected[i].push_back(notice("Hi."));
            clients.push_back(std::move(joined->client));
        }

        // Each tick gives client i i+1 world messages of different sizes and
        // a notice, each followed by one for every client (framed once for
        // all of them); the sizes straddle the framing's length classes.
        const std::size_t sizes[] = {1, 60, 300, 20000};
        std::uint32_t n = 0;
        for (int tick = 0; tick < 4; ++tick) {
            const msg::Message for_all[] = {numbered_world(500 + tick, sizes[3 - tick]),
                                            notice(fmt::format("tick {} for all", tick))};
            const wire::message_stream::SharedMessage shared[] = {wire::message_stream::SharedMessage(for_all[0]),
                                                                 wire::message_stream::SharedMessage(for_all[1])};
            wire::message_stream::FlushBatch batch;
            for (std::uint32_t i = 0; i < n_clients; ++i) {
                for (std::uint32_t k = 0; k <= i; ++k) {
                    auto m = numbered_world(n, sizes[(n + k) % 4]);
                    ++n;
                    CO_ASSERT_TRUE(srvs[i]->send(m).has_value());
                    expected[i].push_back(std::move(m));
                }
                CO_ASSERT_TRUE(srvs[i]->send_shared(shared[0]).has_value());
                expected[i].push_back(for_all[0]);
                auto text = notice(fmt::format("tick {} for {}", tick, i));
                CO_ASSERT_TRUE(srvs[i]->send(text).has_value());
                expected[i].push_back(std::move(text));
                CO_ASSERT_TRUE(srvs[i]->send_shared(shared[1]).has_value());
                expected[i].push_back(for_all[1]);
                CO_ASSERT_TRUE(srvs[i]->flush().has_value());
            }
        }
        {
            wire::message_stream::FlushBatch batch;
            for (std::uint32_t i = 0; i < n_clients; ++i) {
                auto last = numbered_world(1000 + i, 100);
                CO_ASSERT_TRUE(srvs[i]->send(last).has_value());
                CO_ASSERT_TRUE(srvs[i]->flush().has_value());
                expected[i].push_back(std::move(last));
            }
            wire::message_stream::close(std::move(srvs[0]));
            srvs[1].reset();
        }

        for (std::uint32_t i = 0; i < n_clients; ++i) {
            // Named, one await per statement (g++ 12 mishandles awaits in a ?:).
            const std::size_t want = i == 2 ? expected[i].size() : std::numeric_limits<std::size_t>::max();
            auto received = co_await receive_n(*clients[i], want);
            auto& [got, err] = received;
            // Each family keeps its order; the two families may interleave.
            std::vector<msg::Message> world_got, misc_got, world_want, misc_want;
            for (auto& m : got) (std::holds_alternative<msg::WorldMessage>(m) ? world_got : misc_got).push_back(m);
            for (auto& m : expected[i]) {
                (std::holds_alternative<msg::WorldMessage>(m) ? world_want : misc_want).push_back(m);
            }
            EXPECT_EQ(world_got, world_want) << "client " << i;
            EXPECT_EQ(misc_got, misc_want) << "client " << i;
            if (i == 0) {
                CO_ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->to_string(), "disconnected: server closed, reason provided: server shutting down");
            } else if (i == 1) {
                CO_ASSERT_TRUE(err.has_value());
                EXPECT_EQ(err->to_string(), "disconnected");
            } else {
                EXPECT_FALSE(err.has_value());
            }
        }
        srvs.clear();
        clients.clear();
        s.close();
    });
}

// A client that reads nothing: once more than the stream's limit waits
// unacknowledged, hand-overs wait on the server; with 256 of them waiting
// the next is refused ("sync sender is full") and dropped. When the client
// reads again, everything accepted arrives in order, and the stream goes on.
TEST(NetworkedStreams, HandOversWaitForAReaderThatStoppedAndAllArriveInOrder) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto c = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        wire::BoxedMessageStream srv;
        auto raw = co_await raw_join(*c, s.listener, srv);
        CO_ASSERT_TRUE(raw.has_value());

        // 10 MiB: more than the client's stream window and the limit.
        std::vector<msg::Message> accepted;
        std::uint32_t n = 0;
        for (; n < 40; ++n) {
            auto m = numbered_world(n, 256 * 1024);
            CO_ASSERT_TRUE(srv->send(m).has_value());
            CO_ASSERT_TRUE(srv->flush().has_value());
            accepted.push_back(std::move(m));
        }
        std::optional<MsError> refused;
        for (; n < 40 + 300 && !refused; ++n) {
            auto m = numbered_world(n, 8);
            CO_ASSERT_TRUE(srv->send(m).has_value());
            auto r = srv->flush();
            if (r) {
                accepted.push_back(std::move(m));
            } else {
                refused = r.error();
            }
        }
        CO_ASSERT_TRUE(refused.has_value());
        EXPECT_EQ(*refused, MsError::other("sync sender is full"));

        auto after = numbered_world(n, 8);
        auto first = co_await raw->receiver.recv<msg::WorldMessage>(msg::WORLD_MESSAGE_LIMIT);
        CO_ASSERT_TRUE(first.has_value());
        EXPECT_EQ(msg::Message(*first), init_world(1));
        bool sent_after = false;
        for (std::size_t i = 0; i < accepted.size(); ++i) {
            auto got = co_await raw->receiver.recv<msg::WorldMessage>(msg::WORLD_MESSAGE_LIMIT);
            CO_ASSERT_TRUE(got.has_value());
            CO_ASSERT_TRUE(msg::Message(std::move(*got)) == accepted[i]);
            // Room again once the client has read half of it.
            if (!sent_after && i == accepted.size() / 2) {
                CO_ASSERT_TRUE(srv->send(after).has_value());
                CO_ASSERT_TRUE(srv->flush().has_value());
                sent_after = true;
            }
        }
        auto last = co_await raw->receiver.recv<msg::WorldMessage>(msg::WORLD_MESSAGE_LIMIT);
        CO_ASSERT_TRUE(last.has_value());
        EXPECT_EQ(msg::Message(*last), after);

        srv.reset();
        raw.reset();
        s.close();
    });
}

TEST(NetworkedStreams, DroppedServerStreamIsAPlainDisconnectForTheClient) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        const Join join{.security = Security::Local, .first = init_world(3), .welcome = notice("Hi.")};
        auto joined = co_await joined_pair(s, join);
        CO_ASSERT_TRUE(joined.has_value());
        EXPECT_EQ(joined->client->security(), Security::Local);
        joined->server.reset();
        auto [rest, end] = co_await receive_to_end(*joined->client);
        EXPECT_EQ(rest, std::vector<msg::Message>{notice("Hi.")});
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->to_string(), "disconnected");
        joined->client.reset();
        s.close();
    });
}

}  // namespace
}  // namespace skarvelons::test

namespace skarvelons::test {
namespace {

// The server's readers stop at the message channel's bound while the game
// does not read, and go on from where they stopped once it does: nothing is
// lost or reordered, on the stream or in the datagrams meanwhile.
TEST(NetworkedStreams, ReadersWaitAtTheChannelBoundAndResumeInOrder) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto c = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        wire::BoxedMessageStream srv;
        auto init_stream = co_await raw_join(*c, s.listener, srv);
        CO_ASSERT_TRUE(init_stream.has_value());

        constexpr std::uint64_t sent = 3 * networked::MESSAGE_CHANNEL_CAPACITY;
        std::vector<msg::InputPair> inputs;
        for (std::uint64_t i = 0; i < sent; ++i) inputs.push_back(input(static_cast<std::uint16_t>(i % 4096), 0x04, i));
        CO_ASSERT_TRUE((co_await init_stream->sender.send_many(inputs)).has_value());
        // The channel fills while nobody reads; the datagram waits its turn.
        co_await sleep_for(std::chrono::milliseconds(300));
        msg::BulkUpdate bulk;
        bulk.first_step = 9;
        bulk.runs.push_back(msg::InputRun{input(1, 0x04, 0).update, 2});
        EXPECT_TRUE(c->send_datagram(*networked::build_bulk_datagram(bulk, 1000)).has_value());
        co_await sleep_for(std::chrono::milliseconds(100));

        auto [got, err] = co_await receive_n(*srv, sent + 1);
        EXPECT_FALSE(err.has_value());
        std::vector<msg::InputPair> got_inputs;
        std::vector<msg::BulkUpdate> got_bulks;
        for (auto& m : got) {
            if (auto* p = std::get_if<msg::InputPair>(&m)) got_inputs.push_back(*p);
            if (auto* b = std::get_if<msg::BulkUpdate>(&m)) got_bulks.push_back(*b);
        }
        EXPECT_EQ(got_inputs, inputs);
        EXPECT_EQ(got_bulks, std::vector<msg::BulkUpdate>{bulk});
        srv.reset();
        s.close();
    });
}

// Items cut anywhere across packets arrive whole; an item that does not
// decode stores its error first and closes the whole connection with it.
TEST(NetworkedStreams, CutItemsArriveWholeAndAnUndecodableOneEndsTheConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        auto c = co_await s.client_ep.connect(loopback4(s.server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        wire::BoxedMessageStream srv;
        auto init_stream = co_await raw_join(*c, s.listener, srv);
        CO_ASSERT_TRUE(init_stream.has_value());

        const std::vector<msg::InputPair> inputs{input(1, 0x01, 1), input(300, 0x10, 70000), input(4095, 0xff, 2)};
        std::vector<std::uint8_t> bytes;
        for (const auto& i : inputs) {
            std::vector<std::uint8_t> encoded;
            utils::encoding::encode_into(encoded, i);
            wire::klev::vu30::extend_vu30(bytes, static_cast<std::uint32_t>(encoded.size()));
            bytes.insert(bytes.end(), encoded.begin(), encoded.end());
        }
        // Then one byte that is no input pair.
        bytes.insert(bytes.end(), {1, 0xff});
        for (std::uint8_t b : bytes) {
            CO_ASSERT_TRUE((co_await init_stream->sender.write(std::span(&b, 1))).has_value());
            CO_ASSERT_TRUE((co_await init_stream->sender.flush()).has_value());
            co_await sleep_for(std::chrono::milliseconds(1));
        }

        auto [got, end] = co_await receive_to_end(*srv);
        EXPECT_EQ(got, (std::vector<msg::Message>{inputs[0], inputs[1], inputs[2]}));
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(end->to_string().rfind("deserialisation: ", 0), 0u) << end->to_string();
        for (int i = 0; i < 500 && !c->close_reason(); ++i) co_await sleep_for(std::chrono::milliseconds(4));
        auto reason = c->close_reason();
        CO_ASSERT_TRUE(reason.has_value());
        EXPECT_EQ(reason->kind, quic::CloseReason::Kind::ApplicationClosed);
        EXPECT_EQ(reason->code, networked::PROTOCOL_VIOLATION_CODE);
        EXPECT_EQ(reason->reason, end->to_string());
        srv.reset();
        s.close();
    });
}

}  // namespace
}  // namespace skarvelons::test

namespace skarvelons::test {
namespace {

// A server's close that arrives behind more messages than the channel holds
// (a client that stopped reading for a while): the stream knows of it at
// once, and still hands out every message that came before it, in order,
// before it reports the same end.
TEST(NetworkedStreams, APeerCloseBehindQueuedMessagesIsKnownAtOnceAndReportedAfterThem) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        Served s = serve_game(ex);
        const Join join{.security = Security::Secure, .first = init_world(2), .welcome = notice("Hi.")};
        auto joined = co_await joined_pair(s, join);
        CO_ASSERT_TRUE(joined.has_value());
        auto& client = joined->client;
        auto [welcome, welcome_err] = co_await receive_n(*client, 1);
        CO_ASSERT_TRUE(welcome.size() == 1);

        std::vector<msg::Message> sent;
        for (std::uint32_t n = 0; n < 4 * networked::MESSAGE_CHANNEL_CAPACITY; ++n) {
            sent.push_back(numbered_world(n, 8));
            CO_ASSERT_TRUE(joined->server->send(sent.back()).has_value());
            if (n % 64 == 63) CO_ASSERT_TRUE(joined->server->flush().has_value());
        }
        EXPECT_EQ(client->connection_lost(), std::nullopt);
        // All of it reaches the client before the close (which would leave
        // what was not yet sent behind).
        co_await pass_time(s.server, std::chrono::milliseconds(300));
        joined->server->mark_removed(wire::Removal{wire::Removal::Cause::FellBehind, std::chrono::seconds(45)});
        joined->server.reset();
        co_await pass_time(s.server, std::chrono::seconds(2), std::chrono::milliseconds(10),
                           [&] { return joined->connection.close_reason().has_value(); });
        CO_ASSERT_TRUE(joined->connection.close_reason().has_value());

        const MsError removed =
            MsError::disconnected("server closed, reason provided: removed for falling 45 s behind the game");
        EXPECT_EQ(client->connection_lost(), removed);
        auto [rest, end] = co_await receive_to_end(*client);
        EXPECT_EQ(rest, sent);
        EXPECT_EQ(end, removed);
        client.reset();
        s.close();
    });
}

// Only an end from outside counts as the connection lost: the peer's close
// or reset, and the idle time-out; not this side's own close, nor a failure
// it found itself.
TEST(NetworkedStreams, OnlyAnEndFromOutsideCountsAsTheConnectionLost) {
    using Kind = quic::CloseReason::Kind;
    struct Case {
        quic::CloseReason reason;
        std::optional<std::string> lost;
    };
    const std::vector<Case> cases{
        {{Kind::ApplicationClosed, 0, "bye"}, "disconnected: server closed, reason provided: bye"},
        {{Kind::ConnectionClosed, 10, ""}, "network error: connection closed: closed by peer: 0xa"},
        {{Kind::Reset, 0, ""}, "network error: other QUIC error: reset by peer"},
        {{Kind::TimedOut, 0, ""}, "disconnected: connection timed out"},
        {{Kind::LocallyClosed, networked::PROTOCOL_VIOLATION_CODE, "deserialisation: x"}, std::nullopt},
        {{Kind::TransportError, 0x0a, "bad packet"}, std::nullopt},
        {{Kind::VersionMismatch, 0, ""}, std::nullopt},
        {{Kind::Refused, 0, ""}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reason.to_string());
        const auto lost = networked::lost_by(c.reason);
        EXPECT_EQ(lost ? std::optional<std::string>(lost->to_string()) : std::nullopt, c.lost);
    }
}

}  // namespace
}  // namespace skarvelons::test
