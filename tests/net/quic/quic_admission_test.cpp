// What a server endpoint takes on before a handshake completes (Retry,
// caps on handshakes and connections per address block, the handshake
// time-out), and how a client learns fast that nobody is there.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "support/eventually.hpp"
#include "support/initial_flood.hpp"
#include "support/loopback.hpp"
#include "support/moved_clock.hpp"

#include <asio/detached.hpp>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace skarvelons::test {
namespace {

using quic::CloseReason;

quic::Endpoint make_limited_server(const asio::any_io_executor& ex, quic::AcceptLimits limits) {
    auto ep = try_server_endpoint(ex, short_idle(5000ms), asio::ip::address_v6::any(), limits);
    EXPECT_TRUE(ep.has_value()) << (ep ? "" : ep.error());
    return *ep;
}

quic::Endpoint endpoint_from(const asio::any_io_executor& ex, const std::string& address) {
    auto ep = try_client_endpoint(ex, asio::ip::make_address(address));
    EXPECT_TRUE(ep.has_value()) << (ep ? "" : ep.error());
    return *ep;
}

// A stream round trip proves the connection works both ways.
asio::awaitable<bool> echo(quic::Connection client, const quic::Endpoint& server) {
    auto accepted = co_await server.accept();
    if (!accepted) co_return false;
    auto cs = co_await client.open_stream();
    if (!cs) co_return false;
    auto w = co_await cs->sender.write(std::string_view("ping"));
    auto f = co_await cs->sender.finish();
    if (!w || !f) co_return false;
    auto ss = co_await accepted->accept_stream();
    if (!ss) co_return false;
    std::array<std::uint8_t, 4> got{};
    auto r = co_await ss->receiver.read_exact(got);
    co_return r.has_value() && std::string(got.begin(), got.end()) == "ping";
}

// The same round trip on a connection the server has accepted already.
asio::awaitable<bool> echo_on(quic::Connection client, quic::Connection server) {
    auto cs = co_await client.open_stream();
    if (!cs) co_return false;
    auto w = co_await cs->sender.write(std::string_view("ping"));
    auto f = co_await cs->sender.finish();
    if (!w || !f) co_return false;
    auto ss = co_await server.accept_stream();
    if (!ss) co_return false;
    std::array<std::uint8_t, 4> got{};
    auto r = co_await ss->receiver.read_exact(got);
    co_return r.has_value() && std::string(got.begin(), got.end()) == "ping";
}

TEST(QuicAdmission, ARetryProvesTheAddressAndTheHandshakeGoesOn) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.retry_threshold = 0;  // every new peer gets a Retry first
        auto server = make_limited_server(ex, limits);
        auto client_ep = *quic::client_endpoint(ex);
        auto c = co_await client_ep.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(c.has_value());
        const bool echoed = co_await echo(*c, server);
        EXPECT_TRUE(echoed);
        EXPECT_EQ(server.half_open_count(), 0u);
    });
}

asio::awaitable<void> capped_handshakes(asio::any_io_executor ex, std::vector<Datagram> initials) {
    quic::AcceptLimits limits;
    limits.max_half_open_per_block = 4;
    limits.handshake_timeout = 500ms;
    auto server = make_limited_server(ex, limits);

    // Ten Initials from one address that never answers (but listens:
    // no ICMP error ends the handshakes early).
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(0x7f000005);  // 127.0.0.5
    CO_ASSERT_TRUE(::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) == 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    to.sin_port = htons(server.local_address().port());
    for (const auto& d : initials) ::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to);

    // Four handshakes are taken on; the other six got a Retry, no state.
    std::size_t retries = 0;
    const bool all_answered = co_await eventually_co([&] {
        std::array<std::uint8_t, 2048> buf;
        for (;;) {
            const ssize_t n = ::recv(fd, buf.data(), buf.size(), MSG_DONTWAIT);
            if (n <= 0) break;
            // Long header, packet type 3: Retry.
            if ((buf[0] & 0xf0) == 0xf0) ++retries;
        }
        return retries == 6 && server.half_open_count() == 4;
    });
    EXPECT_TRUE(all_answered) << "retries = " << retries << ", half-open = " << server.half_open_count();
    EXPECT_EQ(server.connection_count(), 4u);

    // Past the handshake time-out nothing is left of them.
    co_await pass_time(server, 5s, 10ms, [&] { return server.connection_count() == 0; });
    const bool gone = co_await eventually_co([&] { return server.connection_count() == 0; });
    EXPECT_TRUE(gone);
    EXPECT_EQ(server.half_open_count(), 0u);
    ::close(fd);

    // The block is free again for a real client.
    auto client_ep = endpoint_from(ex, "127.0.0.5");
    auto c = co_await client_ep.connect(loopback4(server), insecure(), "localhost");
    CO_ASSERT_TRUE(c.has_value());
    const bool echoed = co_await echo(*c, server);
    EXPECT_TRUE(echoed);
}

TEST(QuicAdmission, HandshakesFromOneBlockAreCappedAndDroppedAfterTheirTimeOut) {
    auto initials = capture_initials(10);
    ASSERT_EQ(initials.size(), 10u);
    run_loop([&initials](asio::any_io_executor ex) { return capped_handshakes(ex, initials); });
}

TEST(QuicAdmission, ConnectionsPerBlockAreCappedAndFreedWhenTheyEnd) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections_per_block = 2;
        auto server = make_limited_server(ex, limits);
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto first = co_await from6.connect(loopback4(server), insecure(), "localhost");
        auto second = co_await from6.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(first.has_value() && second.has_value());

        auto third = co_await from6.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_FALSE(third.has_value());
        CO_ASSERT_TRUE(third.error().reason.has_value());
        EXPECT_EQ(third.error().reason->kind, CloseReason::Kind::ConnectionClosed);
        EXPECT_EQ(third.error().reason->code, 0x2u);  // CONNECTION_REFUSED
        EXPECT_EQ(third.error().reason->reason, quic::TOO_MANY_CONNECTIONS);

        // Another block is not affected.
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto other = co_await from7.connect(loopback4(server), insecure(), "localhost");
        EXPECT_TRUE(other.has_value());

        // Once one of the two has ended, the block gets a connection again.
        first->close(0, "done");
        const bool freed = co_await eventually_co([&] { return server.connection_count() == 2; });
        EXPECT_TRUE(freed);
        auto again = co_await from6.connect(loopback4(server), insecure(), "localhost");
        EXPECT_TRUE(again.has_value());
    });
}

// Connections the application has taken on are never replaced: with all of
// them taken on, the next is refused, and the server takes one again once
// one has ended.
TEST(QuicAdmission, ConnectionsInTotalAreCappedAndFreedWhenTheyEnd) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections = 2;
        auto server = make_limited_server(ex, limits);
        // Each from a block of its own, far below the block's cap.
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto from8 = endpoint_from(ex, "127.0.0.8");
        auto first = co_await from6.connect(loopback4(server), insecure(), "localhost");
        auto second = co_await from7.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(first.has_value() && second.has_value());
        std::vector<quic::Connection> taken;  // dropping one would close it
        for (int i = 0; i < 2; ++i) {
            auto accepted = co_await server.accept();
            CO_ASSERT_TRUE(accepted.has_value());
            accepted->mark_in_use();
            taken.push_back(*accepted);
        }

        auto third = co_await from8.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_FALSE(third.has_value());
        CO_ASSERT_TRUE(third.error().reason.has_value());
        EXPECT_EQ(third.error().reason->kind, CloseReason::Kind::ConnectionClosed);
        EXPECT_EQ(third.error().reason->code, 0x2u);  // CONNECTION_REFUSED
        EXPECT_EQ(third.error().reason->reason, quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        EXPECT_EQ(server.connection_count(), 2u);

        // Once one of the two has ended, the server takes one again.
        first->close(0, "done");
        const bool freed = co_await eventually_co([&] { return server.connection_count() == 1; });
        EXPECT_TRUE(freed);
        auto again = co_await from8.connect(loopback4(server), insecure(), "localhost");
        EXPECT_TRUE(again.has_value());
        EXPECT_FALSE(second->close_reason().has_value());
    });
}

// At the cap, a new connection replaces the oldest one not taken on (a
// handshake, or one whose request has not come) once it is past its grace,
// which is closed with the reason of the cap.
TEST(QuicAdmission, AtTheTotalCapTheOldestConnectionNotTakenOnIsReplaced) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections = 3;
        auto server = make_limited_server(ex, limits);
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto from8 = endpoint_from(ex, "127.0.0.8");
        auto taken = co_await from6.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(taken.has_value());
        auto taken_server = co_await server.accept();
        CO_ASSERT_TRUE(taken_server.has_value());
        taken_server->mark_in_use();
        auto older = co_await from7.connect(loopback4(server), insecure(), "localhost");
        auto newer = co_await from7.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(older.has_value() && newer.has_value());
        co_await pass_time(server, limits.fresh_grace);

        auto newcomer = co_await from8.connect(loopback4(server), insecure(), "localhost");
        CO_ASSERT_TRUE(newcomer.has_value());
        const bool replaced = co_await eventually_co([&] { return older->close_reason().has_value(); });
        CO_ASSERT_TRUE(replaced);
        EXPECT_EQ(older->close_reason()->kind, CloseReason::Kind::ConnectionClosed);
        EXPECT_EQ(older->close_reason()->reason, quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        EXPECT_FALSE(newer->close_reason().has_value());
        // The connection taken on still works both ways.
        const bool works = co_await echo_on(*taken, *taken_server);
        EXPECT_TRUE(works);
        EXPECT_FALSE(taken->close_reason().has_value());
    });
}

// One connection attempt from `ep` to `server`, with `config` (named values:
// g++ 12 destroys some temporaries of a co_await twice).
asio::awaitable<std::expected<quic::Connection, quic::ConnectError>> attempt(
    quic::Endpoint ep, quic::Endpoint server, std::shared_ptr<const quic::ClientConfig> config = insecure()) {
    const auto to = loopback4(server);
    const std::string name = "localhost";
    auto c = co_await ep.connect(to, config, name);
    co_return c;
}

// Connects from `ep` and returns the server's side too (the server accepts
// in the order the handshakes complete: connect one at a time).
asio::awaitable<std::optional<std::pair<quic::Connection, quic::Connection>>> connect_both(quic::Endpoint ep,
                                                                                            quic::Endpoint server) {
    auto c = co_await attempt(ep, server);
    if (!c) co_return std::nullopt;
    auto s = co_await server.accept();
    if (!s) co_return std::nullopt;
    co_return std::pair{*c, *s};
}

std::string refusal(const std::expected<quic::Connection, quic::ConnectError>& c) {
    if (c) return "admitted";
    return c.error().reason ? c.error().reason->reason : c.error().text;
}

// Within its grace a connection is not replaced, whatever else happens at
// the cap; the newcomer is refused instead. Past it, it makes room.
TEST(QuicAdmission, AConnectionInItsGraceIsNotReplacedAndOnePastItIs) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections = 2;
        auto server = make_limited_server(ex, limits);
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto from8 = endpoint_from(ex, "127.0.0.8");
        auto oldest = co_await attempt(from6, server);
        auto other = co_await attempt(from7, server);
        CO_ASSERT_TRUE(oldest.has_value() && other.has_value());

        // Half of it in one step (the wall clock's time counts too).
        co_await pass_time(server, limits.fresh_grace / 2, limits.fresh_grace / 2);
        auto early = co_await attempt(from8, server);
        EXPECT_EQ(refusal(early), quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        EXPECT_FALSE(oldest->close_reason().has_value());
        EXPECT_FALSE(other->close_reason().has_value());

        co_await pass_time(server, limits.fresh_grace / 2);
        auto later = co_await attempt(from8, server);
        EXPECT_EQ(refusal(later), "admitted");
        const bool replaced = co_await eventually_co([&] { return oldest->close_reason().has_value(); });
        CO_ASSERT_TRUE(replaced);
        EXPECT_EQ(oldest->close_reason()->reason, quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        EXPECT_FALSE(other->close_reason().has_value());
    });
}

std::nullopt_t fail(const char* what) {
    ADD_FAILURE() << what;
    return std::nullopt;
}

// `client` asks on a stream of its own, which it keeps and never reads; the
// server takes the connection in, answers with 1000 bytes and lets go of
// every handle of its side. The client's stream; none after a failure.
asio::awaitable<std::optional<quic::Stream>> ask_and_let_go(quic::Connection client, quic::Endpoint server) {
    // Each awaited result in a local of its own (g++ 12).
    auto asked = co_await client.open_stream();
    if (!asked) co_return fail("cannot open a stream");
    const std::string_view ask = "ask";
    auto written = co_await asked->sender.write(ask);
    if (!written) co_return fail("cannot ask");
    auto flushed = co_await asked->sender.flush();
    if (!flushed) co_return fail("cannot ask");
    auto accepted = co_await server.accept();
    if (!accepted) co_return fail("cannot accept");
    auto stream = co_await accepted->accept_stream();
    if (!stream) co_return fail("cannot accept a stream");
    std::array<std::uint8_t, 3> request{};
    auto read = co_await stream->receiver.read_exact(request);
    if (!read) co_return fail("cannot read the request");
    const std::string answer(1000, 'a');
    auto answered = co_await stream->sender.write(std::string_view(answer));
    if (!answered) co_return fail("cannot answer");
    auto sent = co_await stream->sender.flush();
    if (!sent) co_return fail("cannot answer");
    co_return std::move(*asked);
}

// Within its grace a connection that its application holds is kept at the
// cap; one the application has let go of, whose peer does not take its
// answer in, makes room at once: a crowd that makes its connections again
// whenever their answers end would otherwise keep every place within its
// grace after each of its waves, and a newcomer out.
TEST(QuicAdmission, WithinItsGraceALetGoConnectionWithAnUnreadAnswerMakesRoom) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections = 2;
        auto server = make_limited_server(ex, limits);
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto from8 = endpoint_from(ex, "127.0.0.8");
        auto held = co_await connect_both(from6, server);
        CO_ASSERT_TRUE(held.has_value());

        // A peer with a 16-byte window asks; the answer is larger, and the
        // server's side lets go of the connection.
        auto transport = std::make_shared<quic::TransportConfig>(*short_idle(60000ms));
        transport->max_stream_data = transport->max_stream_window = 16;
        transport->max_data = transport->max_window = 32;
        const auto config = insecure(transport);
        auto asker = co_await attempt(from7, server, config);
        CO_ASSERT_TRUE(asker.has_value());
        auto asked = co_await ask_and_let_go(*asker, server);
        CO_ASSERT_TRUE(asked.has_value());

        // No time has passed: both are within their grace.
        auto newcomer = co_await attempt(from8, server);
        EXPECT_EQ(refusal(newcomer), "admitted");
        const bool replaced = co_await eventually_co([&] { return asker->close_reason().has_value(); });
        CO_ASSERT_TRUE(replaced);
        EXPECT_EQ(asker->close_reason()->reason, quic::TOO_MANY_CONNECTIONS_IN_TOTAL);
        EXPECT_FALSE(held->first.close_reason().has_value());
    });
}

// A newcomer makes room only at the cost of a block that holds at least two
// more connections not taken on than its own (any block, when its own holds
// none): blocks that cycle their connections stop replacing each other once
// they hold even shares, and a newcomer from elsewhere still gets in. Of the
// candidates, one of the block holding most goes, one without a request
// before one with, the oldest first; one taken on never goes.
TEST(QuicAdmission, AtTheCapANewcomerReplacesOnlyFromABlockHoldingMore) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_connections = 5;
        auto server = make_limited_server(ex, limits);
        std::map<std::string, quic::Endpoint> from;
        for (const char* ip : {"127.0.0.5", "127.0.0.6", "127.0.0.7", "127.0.0.8", "127.0.0.9"})
            from[ip] = endpoint_from(ex, ip);
        // .5: one taken on. .6: three, the oldest with its request. .7: one.
        auto taken = co_await connect_both(from["127.0.0.5"], server);
        CO_ASSERT_TRUE(taken.has_value());
        taken->second.mark_in_use();
        std::vector<std::pair<quic::Connection, quic::Connection>> six;
        for (int i = 0; i < 3; ++i) {
            auto c = co_await connect_both(from["127.0.0.6"], server);
            CO_ASSERT_TRUE(c.has_value());
            six.push_back(*c);
        }
        six[0].second.mark_requested();
        auto seven = co_await connect_both(from["127.0.0.7"], server);
        CO_ASSERT_TRUE(seven.has_value());
        co_await pass_time(server, limits.fresh_grace);
        auto open = [](const std::pair<quic::Connection, quic::Connection>& c) {
            return !c.first.close_reason().has_value();
        };

        // .7 (one) takes from .6 (three): its oldest without a request.
        auto seven_more = co_await attempt(from["127.0.0.7"], server);
        EXPECT_EQ(refusal(seven_more), "admitted");
        const bool second_went = co_await eventually_co([&] { return !open(six[1]); });
        EXPECT_TRUE(second_went);
        EXPECT_TRUE(open(six[0]) && open(six[2]) && open(*seven));

        // Two each now: neither takes from the other.
        co_await pass_time(server, limits.fresh_grace);
        for (const char* ip : {"127.0.0.6", "127.0.0.7"}) {
            auto even = co_await attempt(from[ip], server);
            EXPECT_EQ(refusal(even), quic::TOO_MANY_CONNECTIONS_IN_TOTAL) << ip;
        }

        // A block holding none takes from either: of the connections past
        // their grace, one without a request before the older one with it.
        auto eight = co_await attempt(from["127.0.0.8"], server);
        EXPECT_EQ(refusal(eight), "admitted");
        const bool third_went = co_await eventually_co([&] { return !open(six[2]); });
        EXPECT_TRUE(third_went);
        EXPECT_TRUE(open(six[0]) && open(*seven));

        EXPECT_TRUE(open(*taken));
        const bool at_cap = co_await eventually_co([&] { return server.connection_count() == limits.max_connections; });
        EXPECT_TRUE(at_cap) << server.connection_count();
    });
}

// A block holds only a few connections without a request; one that makes
// its request leaves room for another.
TEST(QuicAdmission, ConnectionsWithoutRequestPerBlockAreCapped) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        quic::AcceptLimits limits;
        limits.max_requestless_per_block = 2;
        auto server = make_limited_server(ex, limits);
        auto from6 = endpoint_from(ex, "127.0.0.6");
        auto first = co_await connect_both(from6, server);
        auto second = co_await connect_both(from6, server);
        CO_ASSERT_TRUE(first.has_value() && second.has_value());
        auto third = co_await attempt(from6, server);
        EXPECT_EQ(refusal(third), quic::TOO_MANY_CONNECTIONS);
        auto from7 = endpoint_from(ex, "127.0.0.7");
        auto other_block = co_await attempt(from7, server);
        EXPECT_EQ(refusal(other_block), "admitted");

        // One that has closed no longer waits for a request while it lingers:
        // a peer that reconnects at once is not refused by its own closed
        // connections.
        second->first.close(0, "done");
        const bool closed = co_await eventually_co([&] { return second->second.close_reason().has_value(); });
        EXPECT_TRUE(closed);
        auto after_close = co_await attempt(from6, server);
        EXPECT_EQ(refusal(after_close), "admitted");

        first->second.mark_requested();
        co_await settle(server);
        auto again = co_await attempt(from6, server);
        EXPECT_EQ(refusal(again), "admitted");
    });
}

// A connection the application let go of closes once its peer has
// acknowledged what was written, or after RELEASE_DRAIN_LIMIT regardless: a
// peer that keeps its window shut does not keep it open.
asio::awaitable<void> released_answer(asio::any_io_executor ex, std::uint64_t window, bool closes_at_once) {
    auto server = try_server_endpoint(ex, short_idle(60000ms), asio::ip::address_v6::any());
    CO_ASSERT_TRUE(server.has_value());
    auto transport = std::make_shared<quic::TransportConfig>(*short_idle(60000ms));
    transport->max_stream_data = window;
    transport->max_stream_window = window;
    transport->max_data = 2 * window;
    transport->max_window = 2 * window;
    auto client_ep = *quic::client_endpoint(ex);
    const auto config = insecure(transport);
    auto client = co_await attempt(client_ep, *server, config);
    CO_ASSERT_TRUE(client.has_value());
    auto asked = co_await ask_and_let_go(*client, *server);
    CO_ASSERT_TRUE(asked.has_value());
    // The client never reads (its stream stays open, unread).
    co_await pass_time(*server, quic::RELEASE_DRAIN_LIMIT - 1s, 50ms,
                       [&] { return client->close_reason().has_value(); });
    EXPECT_EQ(client->close_reason().has_value(), closes_at_once);
    co_await pass_time(*server, 2s, 50ms, [&] { return client->close_reason().has_value(); });
    CO_ASSERT_TRUE(client->close_reason().has_value());
    EXPECT_EQ(client->close_reason()->kind, CloseReason::Kind::ApplicationClosed);
    EXPECT_EQ(client->close_reason()->code, 0u);
    const bool gone = co_await eventually_co([&] { return server->connection_count() == 0; });
    EXPECT_TRUE(gone);
}

TEST(QuicRelease, AnAnswerThePeerDoesNotTakeInEndsTheConnectionAfterTheDrainLimit) {
    struct Case {
        std::uint64_t window;
        bool closes_at_once;
    };
    for (const Case& k : {Case{1u << 20, true}, Case{16, false}}) {
        SCOPED_TRACE("window " + std::to_string(k.window));
        run_loop([k](asio::any_io_executor ex) { return released_answer(ex, k.window, k.closes_at_once); });
    }
}

// A port where nothing listens answers with ICMP port unreachable.
std::uint16_t closed_port(const std::string& address) {
    asio::io_context io;
    asio::ip::udp::socket s(io, asio::ip::udp::endpoint(asio::ip::make_address(address), 0));
    return s.local_endpoint().port();
}

asio::awaitable<void> refused(asio::any_io_executor ex, std::string local, std::string target) {
    // Neither time-out can end it within the test's bound: only the refusal.
    auto transport = short_idle(60000ms);
    auto slow = std::make_shared<quic::TransportConfig>(*transport);
    slow->handshake_timeout = 60000ms;
    auto client_ep = local.empty() ? *quic::client_endpoint(ex) : endpoint_from(ex, local);
    const asio::ip::udp::endpoint to(asio::ip::make_address(target), closed_port(target));
    auto c = co_await client_ep.connect(to, insecure(slow), "localhost");
    CO_ASSERT_FALSE(c.has_value());
    EXPECT_EQ(c.error().kind, quic::ConnectError::Kind::Handshake);
    CO_ASSERT_TRUE(c.error().reason.has_value());
    EXPECT_EQ(c.error().reason->kind, CloseReason::Kind::Refused);
    EXPECT_EQ(c.error().text, "connection refused");
}

TEST(QuicConnect, APortWhereNothingListensIsRefusedAtOnce) {
    struct Case {
        std::string local;  // empty: the dual-stack client endpoint
        std::string target;
    };
    for (const Case& k : {Case{"", "127.0.0.1"}, Case{"", "::1"}, Case{"127.0.0.1", "127.0.0.1"}}) {
        SCOPED_TRACE(k.local + " -> " + k.target);
        run_loop([k](asio::any_io_executor ex) { return refused(ex, k.local, k.target); });
    }
}

TEST(QuicConnect, AHandshakeWithoutAnswerFailsAfterItsTimeOut) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        asio::ip::udp::socket silent(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        auto transport = std::make_shared<quic::TransportConfig>(*short_idle(60000ms));
        transport->handshake_timeout = 300ms;
        auto client_ep = *quic::client_endpoint(ex);
        auto ended = std::make_shared<bool>(false);
        asio::co_spawn(ex, pass_time(client_ep, 10s, 10ms, [ended] { return *ended; }), asio::detached);
        auto c = co_await client_ep.connect(silent.local_endpoint(), insecure(transport), "localhost");
        *ended = true;
        CO_ASSERT_FALSE(c.has_value());
        CO_ASSERT_TRUE(c.error().reason.has_value());
        EXPECT_EQ(c.error().reason->kind, CloseReason::Kind::TimedOut);
    });
}

}  // namespace
}  // namespace skarvelons::test
