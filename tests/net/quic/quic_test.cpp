// Real endpoints over loopback: handshakes, streams, priorities, datagrams,
// time-outs, keep-alive, close reasons and the bound on waiting for idle.
#include "net/quic/wait_idle.hpp"
#include "support/byte_pattern.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"

#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <algorithm>
#include <numeric>

namespace skarvelons::test {
namespace {

using quic::CloseReason;
using quic::StreamError;

// Gathers a receiver's bytes into a string until read_some returns zero (the peer's finish) or
// fails, in pieces of up to 3000 bytes. A failure is also recorded as a test failure with the
// stream error's text and any connection close reason, and the text read before it is still
// returned.
asio::awaitable<std::string> read_all(quic::Receiver& r) {
    std::string out;
    std::array<std::uint8_t, 3000> buf;
    for (;;) {
        auto n = co_await r.read_some(buf);
        // The message parts read n.error() only when n is empty, and error().connection only when
        // it is set, so building the message never touches an absent value.
        EXPECT_TRUE(n.has_value()) << (n ? "" : n.error().to_string()) << " " << (n || !n.error().connection ? "" : n.error().connection->to_string());
        // Zero is the only way read_some reports the end; without this check the loop has no exit.
        if (!n || *n == 0) break;
        // Only the *n bytes actually read are appended, not the whole 3000-byte buffer.
        out.append(reinterpret_cast<char*>(buf.data()), *n);
    }
    co_return out;
}

// The default helpers pair a client that does not check certificates with a server using a
// self-signed one, so the handshake must succeed and leave no close reason.
TEST(QuicHandshake, NonVerifyingClientAcceptsSelfSignedCertificate) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        EXPECT_TRUE(p.client);
        EXPECT_TRUE(p.server);
        EXPECT_FALSE(p.client.close_reason().has_value());
        // The server's view of its peer and the client endpoint's own address must share a port,
        // which shows the connection runs over that endpoint's socket.
        EXPECT_EQ(p.server.remote_address().port(), p.client_ep.local_address().port());
        // A positive RTT shows at least one round trip was measured during the handshake.
        EXPECT_GT(p.client.rtt().count(), 0);
    });
}

TEST(QuicHandshake, VerifyingClientRefusesSelfSignedWithUnknownAuthority) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto client_ep = *quic::client_endpoint(ex);
        // The first argument turns verification on; the server's certificate has no known
        // authority, so the connect must fail in the handshake, not at start.
        auto cfg = quic::ClientConfig::create(true, short_idle(2000ms));
        EXPECT_TRUE(cfg.has_value());
        auto c = co_await client_ep.connect(loopback4(server), *cfg, "localhost");
        EXPECT_FALSE(c.has_value());
        // Returning here keeps a connect that wrongly succeeded from reaching c.error() below,
        // which would read an absent error.
        if (c) co_return;
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Handshake);
        CO_ASSERT_TRUE(c.error().reason.has_value());
        EXPECT_TRUE(c.error().reason->is_unknown_ca()) << c.error().text;
        EXPECT_EQ(c.error().reason->code, 0x130u);
        // The server may or may not have registered the half-made connection before the client
        // gave up, so at most one is allowed.
        EXPECT_EQ(server.connection_count() <= 1, true);
    });
}

TEST(QuicHandshake, StartFailuresAreReportedWithoutWaiting) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto client_ep = *quic::client_endpoint(ex);
        // Port 0 as destination here, then an empty server name with port 9: each attempt has one
        // bad input, and both must come back as Start errors rather than Handshake ones.
        auto c = co_await client_ep.connect({asio::ip::make_address("127.0.0.1"), 0}, insecure(), "localhost");
        CO_ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Start);
        c = co_await client_ep.connect({asio::ip::make_address("127.0.0.1"), 9}, insecure(), "");
        CO_ASSERT_FALSE(c.has_value());
        EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Start);
    });
}

TEST(QuicStreams, BothSidesOpenStreamsAndSeeTheirEnds) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // Client-opened stream: request and response.
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        // The flush sends "hello" before the server is asked to accept; as the server-opened
        // stream below shows, a side learns of a stream once its data arrives.
        EXPECT_TRUE((co_await cs->sender.write(std::string_view("hello"))).has_value());
        EXPECT_TRUE((co_await cs->sender.flush()).has_value());
        auto ss = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(ss.has_value());
        std::array<std::uint8_t, 5> got{};
        // read_exact either fills all 5 bytes or fails; it never returns a short count.
        EXPECT_TRUE((co_await ss->receiver.read_exact(got)).has_value());
        EXPECT_EQ(std::string(got.begin(), got.end()), "hello");
        EXPECT_TRUE((co_await ss->sender.write(std::string_view("world!"))).has_value());
        // finish marks the end of the server's side, which is what lets read_all on the client
        // stop after "world!".
        EXPECT_TRUE((co_await ss->sender.finish()).has_value());
        EXPECT_EQ(co_await read_all(cs->receiver), "world!");

        // Server-opened stream: the client accepts it once data arrives.
        auto so = co_await p.server.open_stream();
        CO_ASSERT_TRUE(so.has_value());
        EXPECT_TRUE((co_await so->sender.write(std::string_view("from server"))).has_value());
        EXPECT_TRUE((co_await so->sender.finish()).has_value());
        auto ca = co_await p.client.accept_stream();
        CO_ASSERT_TRUE(ca.has_value());
        EXPECT_EQ(co_await read_all(ca->receiver), "from server");

        // read_exact past the end reports Finished.
        std::array<std::uint8_t, 4> more{};
        // The stream was already read to its end, so asking for 4 more bytes fails with Finished
        // instead of returning fewer.
        auto r = co_await ca->receiver.read_exact(more);
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, StreamError::Kind::Finished);
    });
}

TEST(QuicStreams, BulkDataArrivesIntactBothWays) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // 3 MiB plus 123 bytes, an odd size so the last piece is partial.
        const auto data = byte_pattern(3 * 1024 * 1024 + 123, 7);
        auto cs = co_await p.client.open_stream();
        CO_ASSERT_TRUE(cs.has_value());
        // Echo on the server in its own task.
        asio::co_spawn(
            ex,
            [](quic::Connection conn) -> asio::awaitable<void> {
                // The connection handle is taken by value, so the detached echo holds its own copy
                // while the test goes on.
                auto s = co_await conn.accept_stream();
                if (!s) co_return;
                std::array<std::uint8_t, 5000> buf;
                for (;;) {
                    auto n = co_await s->receiver.read_some(buf);
                    if (!n || *n == 0) break;
                    // A failed write ends the echo; finish is still attempted, its result ignored,
                    // so the client's final read can see the end.
                    if (!co_await s->sender.write(std::span(buf.data(), *n))) break;
                }
                (void)co_await s->sender.finish();
            }(p.server),
            asio::detached);
        // Writing runs in its own task while the test reads: the echo only writes back what it
        // reads, so reading nothing until all is written could stall both sides once the windows
        // fill.
        asio::co_spawn(
            ex,
            [](quic::Sender& out, const std::vector<std::uint8_t>& d) -> asio::awaitable<void> {
                // Uneven pieces cross buffer and chunk boundaries.
                std::size_t off = 0, step = 1;
                while (off < d.size()) {
                    const std::size_t n = std::min(d.size() - off, step);
                    // The sender and data are held by reference; both stay alive because the test
                    // only ends after the echo's end, which cannot come before this task's finish.
                    if (!co_await out.write(std::span(d.data() + off, n))) co_return;
                    off += n;
                    // Piece sizes run 1, 8, 57, 400, 2801, 19608, 17191, and so on, always between
                    // 1 and 20011.
                    step = step * 7 % 20011 + 1;
                }
                (void)co_await out.finish();
            }(cs->sender, data),
            asio::detached);
        std::vector<std::uint8_t> back(data.size());
        // One read_exact into a buffer of the full size returns only once every byte has come
        // back.
        EXPECT_TRUE((co_await cs->receiver.read_exact(back)).has_value());
        EXPECT_TRUE(back == data);
        std::array<std::uint8_t, 1> extra;
        // A zero count after all the data shows the echo finished its side after the client's
        // finish.
        auto end = co_await cs->receiver.read_some(extra);
        CO_ASSERT_TRUE(end.has_value());
        EXPECT_EQ(*end, 0u);
    });
}


// The server answers many connections in one turn: more packets than one
// batched send takes (4,000 bytes each); every answer arrives whole.
asio::awaitable<void> echo_one_stream(quic::Connection conn) {
    auto s = co_await conn.accept_stream();
    if (!s) co_return;
    std::array<std::uint8_t, 5000> buf;
    for (;;) {
        auto n = co_await s->receiver.read_some(buf);
        if (!n || *n == 0) break;
        if (!co_await s->sender.write(std::span(buf.data(), *n))) break;
    }
    (void)co_await s->sender.finish();
}

TEST(QuicStreams, AnswersToManyConnectionsInOneTurnArriveWhole) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        // Making 60 connections one after the other takes seconds on a busy
        // machine: the first must not idle out before the last is made.
        const auto idle = short_idle(std::chrono::seconds(120));
        // Client and server both use the 120 s idle time-out, so neither side ends early.
        auto server = make_server(ex, idle);
        // Below the cap on connections from one address.
        constexpr std::size_t count = 60;
        std::vector<Pair> pairs;
        std::vector<quic::Stream> streams;
        for (std::size_t i = 0; i < count; ++i) {
            auto p = co_await connect_pair(ex, server, insecure(idle));
            CO_ASSERT_TRUE(p.client && p.server);
            // An address holds only a few connections without a request.
            p.server.mark_requested();
            // The echo is spawned before the client opens its stream, so the server is already
            // waiting to accept when data arrives.
            asio::co_spawn(ex, echo_one_stream(p.server), asio::detached);
            auto s = co_await p.client.open_stream();
            CO_ASSERT_TRUE(s.has_value());
            streams.push_back(std::move(*s));
            pairs.push_back(std::move(p));
        }
        // Everybody's request first, so that the answers meet on the server.
        for (std::size_t i = 0; i < count; ++i) {
            // Each connection gets its own pattern seed i, so an answer delivered on the wrong
            // connection fails the comparison.
            const auto data = byte_pattern(4000, static_cast<std::uint32_t>(i));
            CO_ASSERT_TRUE((co_await streams[i].sender.write(data)).has_value());
            // finish lets the echo's read_some return zero, so it finishes its own side after
            // answering.
            CO_ASSERT_TRUE((co_await streams[i].sender.finish()).has_value());
        }
        // Answers are read only after all 60 requests went out: 60 x 4000 = 240,000 bytes of
        // answers pending on the server together.
        for (std::size_t i = 0; i < count; ++i) {
            std::vector<std::uint8_t> back(4000);
            CO_ASSERT_TRUE((co_await streams[i].receiver.read_exact(back)).has_value());
            EXPECT_TRUE(back == byte_pattern(4000, static_cast<std::uint32_t>(i))) << "connection " << i;
        }
    });
}

TEST(QuicStreams, PriorityOneOvertakesPriorityZeroQueuedEarlier) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto low = co_await p.client.open_stream();
        auto high = co_await p.client.open_stream();
        CO_ASSERT_TRUE(low && high);
        // The priority is set before anything is queued on either stream.
        EXPECT_TRUE(high->sender.set_priority(1).has_value());
        // 768 KiB of bulk against 64 KiB of urgent data: a quarter of the bulk is 196,608 bytes,
        // the bound checked at the end.
        const auto bulk = byte_pattern(768 * 1024, 1);
        const auto urgent = byte_pattern(64 * 1024, 2);
        // Both are queued in one turn of the strand, the low one first.
        co_await asio::co_spawn(
            p.client.executor(),
            [](quic::Sender& a, quic::Sender& b, const std::vector<std::uint8_t>& da,
               const std::vector<std::uint8_t>& db) -> asio::awaitable<void> {
                // Each flush follows its write, so all bulk bytes are queued before any urgent
                // byte is.
                EXPECT_TRUE((co_await a.write(da)).has_value());
                EXPECT_TRUE((co_await a.flush()).has_value());
                EXPECT_TRUE((co_await b.write(db)).has_value());
                EXPECT_TRUE((co_await b.flush()).has_value());
            }(low->sender, high->sender, bulk, urgent),
            asio::use_awaitable);
        // The server reads both streams; when the urgent one is complete,
        // little of the bulk one may have arrived.
        struct Progress {
            std::size_t low = 0;
            // SIZE_MAX until the urgent read completes, so if it never records a value the final
            // comparison fails.
            std::size_t low_when_high_done = SIZE_MAX;
        } progress;
        auto s1 = co_await p.server.accept_stream();
        auto s2 = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(s1 && s2);
        // Accept order is not assumed; the bulk stream is picked by matching its id to the
        // client's low sender.
        quic::Stream* sl = s1->receiver.id() == low->sender.id() ? &*s1 : &*s2;
        quic::Stream* sh = sl == &*s1 ? &*s2 : &*s1;
        auto read_low = [](quic::Receiver& r, Progress& pr, std::size_t total) -> asio::awaitable<void> {
            std::array<std::uint8_t, 4096> buf;
            // Stops once the whole bulk has been counted, or earlier on end or failure.
            while (pr.low < total) {
                auto n = co_await r.read_some(buf);
                if (!n || *n == 0) break;
                pr.low += *n;
            }
        };
        auto read_high = [](quic::Receiver& r, Progress& pr, std::size_t total) -> asio::awaitable<void> {
            std::vector<std::uint8_t> buf(total);
            EXPECT_TRUE((co_await r.read_exact(buf)).has_value());
            // Snapshot of bulk progress at the moment the urgent stream is complete; both readers
            // share progress and are resumed in turn by this coroutine's executor.
            pr.low_when_high_done = pr.low;
        };
        using namespace asio::experimental::awaitable_operators;
        // The && operator runs both readers at once and waits for both, so bulk bytes are counted
        // while the urgent stream is still arriving.
        co_await (read_low(sl->receiver, progress, bulk.size()) && read_high(sh->receiver, progress, urgent.size()));
        EXPECT_EQ(progress.low, bulk.size());
        // Fewer than 196,608 bulk bytes may have arrived when the urgent 64 KiB were done.
        EXPECT_LT(progress.low_when_high_done, bulk.size() / 4)
            << "priority 0 data got " << progress.low_when_high_done << " bytes through first";
    });
}

TEST(QuicStreams, DroppedSenderDeliversFlushedBytesOnly) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        {
            auto s = co_await p.client.open_stream();
            CO_ASSERT_TRUE(s);
            EXPECT_TRUE((co_await s->sender.write(std::string_view("kept"))).has_value());
            EXPECT_TRUE((co_await s->sender.flush()).has_value());
            // "lost" is written but not flushed before the block ends and the stream is dropped.
            EXPECT_TRUE((co_await s->sender.write(std::string_view("lost"))).has_value());
        }
        auto s = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(s);
        // read_all records any error as a failure, so the drop must end the stream cleanly after
        // exactly the flushed "kept".
        EXPECT_EQ(co_await read_all(s->receiver), "kept");
    });
}

TEST(QuicStreams, StoppedReceiverEndsTheSendersWait) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto c = co_await p.client.open_stream();
        CO_ASSERT_TRUE(c);
        EXPECT_TRUE((co_await c->sender.write(std::string_view("x"))).has_value());
        EXPECT_TRUE((co_await c->sender.flush()).has_value());
        {
            auto s = co_await p.server.accept_stream();
            CO_ASSERT_TRUE(s);
        }  // the server drops both halves without reading to the end
        // closed() waits until the sender has learned that the peer stopped; only then is the next
        // write sure to see it.
        co_await c->sender.closed();
        const auto big = byte_pattern(100000, 3);
        // The stop may surface on the write or only on the flush, so the flush runs only if the
        // write succeeded, and the result must be Stopped either way.
        auto r = co_await c->sender.write(big);
        if (r) r = co_await c->sender.flush();
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, StreamError::Kind::Stopped);
    });
}

// A reader that stops holds the sender back once its window is full, for as
// long as it does not read; reading again lets the rest go and ends the hold.
TEST(QuicStreams, TheHoldWatchTellsHowLongAPeersWindowHoldsTheSenderBack) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto c = co_await p.client.open_stream();
        CO_ASSERT_TRUE(c);
        // The watch is taken before any data is written; it and a default-constructed watch both
        // report zero.
        const quic::HoldWatch watch = c->sender.hold_watch();
        EXPECT_EQ(watch.held_for(), std::chrono::nanoseconds(0));
        EXPECT_EQ(quic::HoldWatch().held_for(), std::chrono::nanoseconds(0));

        // Twice the server's window, well below the flush's own limit.
        const auto window = quic::transport_config(quic::TransportMode::Normal)->max_stream_data;
        // Twice the peer's stream window, so the sender cannot place everything and must be held
        // once the server stops reading.
        const auto big = byte_pattern(2 * window, 5);
        EXPECT_TRUE((co_await c->sender.write(big)).has_value());
        EXPECT_TRUE((co_await c->sender.flush()).has_value());
        auto s = co_await p.server.accept_stream();
        CO_ASSERT_TRUE(s);
        // Polls up to 250 x 20 ms = 5 s until a hold shows up.
        for (int i = 0; i < 250 && watch.held_for() == std::chrono::nanoseconds(0); ++i) co_await sleep_for(20ms);
        const auto first = watch.held_for();
        EXPECT_GT(first, std::chrono::nanoseconds(0));
        // Moving the test clock 50 ms ahead must add at least 50 ms to held_for, so the hold is
        // measured against that clock.
        clock_of(ex).advance(50ms);
        EXPECT_GE(watch.held_for(), first + 50ms);

        std::vector<std::uint8_t> got(big.size());
        // Reading everything reopens the window; once all bytes have arrived the hold is over and
        // reads zero again.
        auto read = co_await s->receiver.read_exact(got);
        CO_ASSERT_TRUE(read.has_value());
        EXPECT_TRUE(got == big);
        EXPECT_EQ(watch.held_for(), std::chrono::nanoseconds(0));
    });
}

TEST(QuicDatagrams, BothWaysUpToTheQueriedSize) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        // The queried maximum must lie between 1000 and 1500 bytes.
        const std::size_t max = p.client.max_datagram_size();
        EXPECT_GE(max, 1000u);
        EXPECT_LE(max, 1500u);
        EXPECT_GE(p.server.max_datagram_size(), 1000u);

        auto too_big = byte_pattern(max + 1, 4);
        // One byte over the maximum is refused on the spot with TooLarge, with nothing to await.
        auto r = p.client.send_datagram(too_big);
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), quic::DatagramError::TooLarge);

        // Loss is possible in principle; on loopback these arrive.
        const auto biggest = byte_pattern(max, 5);
        // Exactly the maximum size is accepted.
        EXPECT_TRUE(p.client.send_datagram(biggest).has_value());
        auto got = co_await p.server.recv_datagram();
        CO_ASSERT_TRUE(got.has_value());
        EXPECT_TRUE(*got == biggest);

        EXPECT_TRUE(p.server.send_datagram(bytes("pong")).has_value());
        auto back = co_await p.client.recv_datagram();
        CO_ASSERT_TRUE(back.has_value());
        EXPECT_EQ(std::string(back->begin(), back->end()), "pong");
    });
}

TEST(QuicDatagrams, PeerWithoutDatagramsIsReported) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto t = std::make_shared<quic::TransportConfig>(*short_idle(5000ms));
        // Only the server's transport sets the datagram frame size to 0.
        t->max_datagram_frame_size = 0;
        auto server = make_server(ex, t);
        auto p = co_await connect_pair(ex, server);
        // The client reports 0 for a peer that takes no datagrams, and sending fails with
        // UnsupportedByPeer rather than TooLarge.
        EXPECT_EQ(p.client.max_datagram_size(), 0u);
        auto r = p.client.send_datagram(bytes("x"));
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), quic::DatagramError::UnsupportedByPeer);
    });
}

TEST(QuicLifetime, IdleTimeoutEndsTheConnectionOnBothSides) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex, short_idle(300ms));
        auto p = co_await connect_pair(ex, server, insecure(short_idle(300ms)));
        CO_ASSERT_TRUE(p.client && p.server);
        const auto start = clock_of(ex).now();
        // Time passes for up to 3 s, stopping once both sides report a close reason.
        co_await pass_time(server, 3s, 10ms, [&] {
            return p.client.close_reason().has_value() && p.server.close_reason().has_value();
        });
        auto why = co_await p.client.closed();
        EXPECT_EQ(why.kind, CloseReason::Kind::TimedOut) << why.to_string();
        // Measured on the test clock: the close must come before the 3 s allowance ran out.
        EXPECT_LT(clock_of(ex).now() - start, 3s);
        auto why_server = co_await p.server.closed();
        EXPECT_EQ(why_server.kind, CloseReason::Kind::TimedOut);
        // A read on a timed-out connection carries the reason.
        auto s = co_await p.client.open_stream();
        // A new stream on a timed-out connection fails with the same TimedOut reason.
        CO_ASSERT_FALSE(s.has_value());
        EXPECT_EQ(s.error().kind, CloseReason::Kind::TimedOut);
    });
}

// Connections of one server endpoint fall quiet one after another: each
// idles out on its own deadline, never before it, however the others' move.
using IdleClock = MovedClock;

// Waits for the connection to close, then records the test clock's time and the reason in slot i.
// The vectors are shared, so the detached task keeps them alive whatever the test does.
asio::awaitable<void> note_close(quic::Connection conn, std::shared_ptr<std::vector<IdleClock::time_point>> at,
                                 std::shared_ptr<std::vector<CloseReason>> why, std::size_t i) {
    auto reason = co_await conn.closed();
    (*at)[i] = clock_of(co_await asio::this_coro::executor).now();
    (*why)[i] = std::move(reason);
}

TEST(QuicLifetime, EachConnectionIdlesOutOnItsOwnDeadline) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex, short_idle(300ms));
        constexpr std::size_t count = 6;
        auto closed_at = std::make_shared<std::vector<IdleClock::time_point>>(count);
        auto why = std::make_shared<std::vector<CloseReason>>(count);
        std::vector<Pair> pairs;
        std::vector<IdleClock::time_point> last;
        for (std::size_t i = 0; i < count; ++i) {
            auto p = co_await connect_pair(ex, server, insecure(short_idle(300ms)));
            CO_ASSERT_TRUE(p.client && p.server);
            // The moment the connection was made is its last activity until it sends something.
            last.push_back(clock_of(ex).now());
            asio::co_spawn(ex, note_close(p.server, closed_at, why, i), asio::detached);
            pairs.push_back(std::move(p));
        }
        // Connection i keeps talking for i x 150 ms.
        const auto start = clock_of(ex).now();
        // Ticks of 50 ms while below 5 x 150 = 750 ms, so ticks 0 to 14.
        for (int tick = 0; tick * 50ms < (count - 1) * 150ms; ++tick) {
            for (std::size_t i = 0; i < count; ++i) {
                // Connection i pings only in ticks before i x 150 ms: connection 0 never,
                // connection 1 at 0, 50 and 100 ms, connection 5 through 700 ms.
                if (tick * 50ms >= i * 150ms) continue;
                // On a loaded machine a connection may have idled out while the
                // others were still connecting: what comes after is no activity.
                if ((*closed_at)[i] != IdleClock::time_point{}) continue;
                CO_ASSERT_TRUE(pairs[i].client.send_datagram(bytes("ping")).has_value());
                last[i] = clock_of(ex).now();
            }
            // Each tick ends at start plus a whole number of 50 ms steps, so time spent sending
            // does not push later ticks back.
            const auto due = start + (tick + 1) * 50ms;
            co_await pass_time(server, due - clock_of(ex).now(), 10ms);
        }
        // Up to 5 s more, stopping once no close time is left unset.
        co_await pass_time(server, 5s, 10ms, [&] {
            return std::count(closed_at->begin(), closed_at->end(), IdleClock::time_point{}) == 0;
        });
        for (std::size_t i = 0; i < count; ++i) {
            CO_ASSERT_TRUE((*closed_at)[i] != IdleClock::time_point{});
            // Quiet time is the close minus the last ping, or minus the connect for one that never
            // pinged; it must be at least 290 ms against a 300 ms time-out, and below 2 s.
            const auto quiet = (*closed_at)[i] - last[i];
            EXPECT_EQ((*why)[i].kind, CloseReason::Kind::TimedOut) << i << ": " << (*why)[i].to_string();
            EXPECT_GE(quiet, 290ms) << "connection " << i;
            EXPECT_LT(quiet, 2s) << "connection " << i;
        }
    });
}

TEST(QuicLifetime, KeepAliveHoldsAnIdleConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex, short_idle(300ms));
        // The client sends keep-alives every 100 ms against a 300 ms idle time-out on both sides.
        auto p = co_await connect_pair(ex, server, insecure(short_idle(300ms, 100ms)));
        CO_ASSERT_TRUE(p.client && p.server);
        // 1200 ms is four idle periods with no application traffic at all.
        co_await pass_time(server, 1200ms, 10ms);
        EXPECT_FALSE(p.client.close_reason().has_value());
        EXPECT_FALSE(p.server.close_reason().has_value());
        auto s = co_await p.client.open_stream();
        EXPECT_TRUE(s.has_value());
    });
}

TEST(QuicLifetime, EndpointCloseReachesPeersWithItsReasonAndRefusesNewcomers) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        auto s = co_await p.client.open_stream();
        CO_ASSERT_TRUE(s);
        // Closing the endpoint closes its connections with code 0 and this text.
        server.close(0, "server shutting down");
        auto why = co_await p.client.closed();
        EXPECT_EQ(why.kind, CloseReason::Kind::ApplicationClosed);
        EXPECT_EQ(why.code, 0u);
        EXPECT_EQ(why.reason, "server shutting down");
        EXPECT_EQ(why.application_text(), "server shutting down");
        // Stream operations now fail with the connection's reason.
        std::array<std::uint8_t, 1> b;
        auto r = co_await s->receiver.read_some(b);
        CO_ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error().kind, StreamError::Kind::ConnectionLost);
        CO_ASSERT_TRUE(r.error().connection.has_value());
        EXPECT_EQ(r.error().connection->reason, "server shutting down");
        // The side that closed reports LocallyClosed, not the ApplicationClosed its peer sees.
        EXPECT_EQ(p.server.close_reason()->kind, CloseReason::Kind::LocallyClosed);
        // After the close, accept returns nothing rather than waiting.
        const auto none = co_await server.accept();
        EXPECT_FALSE(none.has_value());

        // A new attempt is turned away, not left to idle out (however slow
        // the machine, well before its idle time-out).
        auto late_ep = *quic::client_endpoint(ex);
        // Real time, not the test clock, since the refusal depends on packets actually crossing
        // the loopback.
        const auto start = std::chrono::steady_clock::now();
        auto late = co_await late_ep.connect(loopback4(server), insecure(short_idle(120s)), "localhost");
        CO_ASSERT_FALSE(late.has_value());
        EXPECT_EQ(late.error().kind, quic::ConnectError::Kind::Handshake);
        EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
        // With every connection gone, the endpoint goes idle within 2000 ms.
        const bool idle = co_await server.wait_idle(2000ms);
        EXPECT_TRUE(idle);
    });
}

TEST(QuicLifetime, ApplicationCloseCodeAndReasonReachThePeer) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        p.client.close(7, "bye");
        auto why = co_await p.server.closed();
        EXPECT_EQ(why.kind, CloseReason::Kind::ApplicationClosed);
        EXPECT_EQ(why.code, 7u);
        EXPECT_EQ(why.reason, "bye");
        EXPECT_EQ(why.to_string(), "closed by peer: bye");
    });
}

// A close after the acknowledgements lets what the streams still carry
// reach the peer first (a plain close drops whatever is in flight); a peer
// that stops reading gets the close all the same once the limit is up.
TEST(QuicLifetime, CloseAfterAckedDeliversTheStreamsFirstAndIsBounded) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        {
            auto p = co_await connect_pair(ex, server);
            auto c = co_await p.client.open_stream();
            CO_ASSERT_TRUE(c);
            // Many congestion windows: most of it is still unsent at the close.
            const auto big = byte_pattern(400000, 9);
            // 400,000 bytes are written and flushed just before the close is asked for.
            EXPECT_TRUE((co_await c->sender.write(big)).has_value());
            EXPECT_TRUE((co_await c->sender.flush()).has_value());
            // Code 7 and "bye" are sent only after the stream's bytes are acknowledged, within 10
            // s at most.
            p.client.close_after_acked(7, "bye", 10s);
            auto s = co_await p.server.accept_stream();
            CO_ASSERT_TRUE(s);
            std::vector<std::uint8_t> got(big.size());
            auto read = co_await s->receiver.read_exact(got);
            CO_ASSERT_TRUE(read.has_value());
            EXPECT_TRUE(got == big);
            // All 400,000 bytes were read before the close arrives with its code and text.
            auto why = co_await p.server.closed();
            EXPECT_EQ(why.code, 7u);
            EXPECT_EQ(why.reason, "bye");
        }
        {
            auto p = co_await connect_pair(ex, server);
            auto c = co_await p.client.open_stream();
            CO_ASSERT_TRUE(c);
            const auto window = quic::transport_config(quic::TransportMode::Normal)->max_stream_data;
            // Twice the server's window, and the server never reads, so this data can never be
            // fully acknowledged.
            EXPECT_TRUE((co_await c->sender.write(byte_pattern(2 * window, 5))).has_value());
            EXPECT_TRUE((co_await c->sender.flush()).has_value());
            auto s = co_await p.server.accept_stream();  // and never read
            CO_ASSERT_TRUE(s);
            const auto asked = clock_of(ex).now();
            // With a bound of 200 ms the close goes out anyway once the bound runs out.
            p.client.close_after_acked(8, "gave up", 200ms);
            co_await pass_time(server, 2s, 10ms, [&] { return p.server.close_reason().has_value(); });
            auto why = co_await p.server.closed();
            // On the test clock, the close must not reach the server before the 200 ms bound.
            EXPECT_GE(clock_of(ex).now() - asked, 200ms);
            EXPECT_EQ(why.code, 8u);
            EXPECT_EQ(why.reason, "gave up");
        }
    });
}

TEST(QuicLifetime, WaitIdleIsBounded) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        // With no connections, a zero bound still returns true.
        const bool idle_at_once = co_await server.wait_idle(0ms);  // nothing to wait for
        EXPECT_TRUE(idle_at_once);
        auto p = co_await connect_pair(ex, server);
        // An open connection that nobody closes: the bound ends the wait
        // (a loaded machine may end it late, never early).
        const auto start = std::chrono::steady_clock::now();
        // A connection nobody closes keeps the endpoint busy, so the wait ends on its bound with
        // false.
        const bool idle = co_await server.wait_idle(200ms);
        EXPECT_FALSE(idle);
        const auto waited = std::chrono::steady_clock::now() - start;
        // 190 ms allows 10 ms of timer slack below the 200 ms bound.
        EXPECT_GE(waited, 190ms);
        EXPECT_LT(waited, 60s);
        // Once closed, the endpoint goes idle well within the bound.
        server.close(0, "server shutting down");
        // After the close, this helper waits for idle with a 60 s bound; the count must then be
        // zero.
        co_await net::quic::wait_idle_timeout(server, 60s);
        EXPECT_EQ(server.connection_count(), 0u);
    });
}

TEST(QuicLifetime, DroppingEveryHandleClosesTheConnection) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        auto p = co_await connect_pair(ex, server);
        {
            auto s = co_await p.server.open_stream();
            CO_ASSERT_TRUE(s);
            EXPECT_TRUE((co_await s->sender.write(std::string_view("last words"))).has_value());
            EXPECT_TRUE((co_await s->sender.flush()).has_value());
        }
        // The stream was dropped at the end of the block; replacing p.server with an empty
        // Connection leaves the test holding no server handle.
        p.server = quic::Connection();
        // The flushed answer still arrives, then the close.
        auto a = co_await p.client.accept_stream();
        CO_ASSERT_TRUE(a);
        // The flushed text still arrives whole before the connection's close.
        EXPECT_EQ(co_await read_all(a->receiver), "last words");
        auto why = co_await p.client.closed();
        // Dropping every handle closes the connection as an application close with code 0.
        EXPECT_EQ(why.kind, CloseReason::Kind::ApplicationClosed);
        EXPECT_EQ(why.code, 0u);
    });
}

}  // namespace
}  // namespace skarvelons::test
