// Hostile datagrams against live endpoints: whatever arrives on the socket
// (nothing at all, noise, real handshake packets cut short or corrupted),
// a server and a client keep serving their connections and accept new ones.
#include "support/loopback.hpp"

#include <asio/detached.hpp>
#include <asio/experimental/awaitable_operators.hpp>

#include <functional>
#include <random>
#include <string>
#include <vector>

namespace skarvelons::test {
namespace {

using Datagram = std::vector<std::uint8_t>;
using namespace asio::experimental::awaitable_operators;

// Real handshake packets, captured on a plain UDP socket standing in for the
// peer: a client's first Initial, the server's answer to it, and the
// connection id the client chose for itself.
struct Captured {
    Datagram client_initial;
    Datagram server_answer;
    std::vector<std::uint8_t> client_scid;
};

std::vector<Datagram> random_datagrams(std::size_t count, std::uint32_t seed, std::size_t max_len,
                                       std::uint8_t set_bits = 0) {
    std::mt19937 rng(seed);
    std::vector<Datagram> out;
    for (std::size_t i = 0; i < count; ++i) {
        Datagram d(1 + rng() % max_len);
        for (auto& b : d) b = static_cast<std::uint8_t>(rng());
        d[0] |= set_bits;
        out.push_back(std::move(d));
    }
    return out;
}

// Every prefix shorter than the packet (all short ones, then a stride).
std::vector<Datagram> cut_short(const Datagram& packet) {
    std::vector<Datagram> out;
    for (std::size_t len = 1; len < packet.size(); len += len < 96 ? 1 : 37)
        out.emplace_back(packet.begin(), packet.begin() + static_cast<std::ptrdiff_t>(len));
    return out;
}

// Copies with one byte changed, header bytes first.
std::vector<Datagram> corrupted(const Datagram& packet, std::uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<Datagram> out;
    for (std::size_t i = 0; i < packet.size(); i += i < 64 ? 1 : 53) {
        Datagram d = packet;
        d[i] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
        out.push_back(std::move(d));
    }
    return out;
}

// A long header with the given version, connection ids of the given
// lengths (the length bytes may lie) and no more.
Datagram long_header(std::uint32_t version, std::uint8_t dcid_len, std::uint8_t scid_len, std::size_t pad) {
    Datagram d{0xc0, static_cast<std::uint8_t>(version >> 24), static_cast<std::uint8_t>(version >> 16),
               static_cast<std::uint8_t>(version >> 8), static_cast<std::uint8_t>(version), dcid_len};
    d.resize(d.size() + std::min<std::size_t>(dcid_len, 20), 0x11);
    d.push_back(scid_len);
    d.resize(d.size() + pad, 0);
    return d;
}

enum class Target { Server, Client };

struct Case {
    const char* name;
    Target target;
    std::function<std::vector<Datagram>(const Captured&)> make;
};

const std::vector<Case>& cases() {
    static const std::vector<Case> all{
        {"EmptyToServer", Target::Server, [](const Captured&) { return std::vector<Datagram>(3); }},
        {"EmptyToClient", Target::Client, [](const Captured&) { return std::vector<Datagram>(3); }},
        {"RandomToServer", Target::Server, [](const Captured&) { return random_datagrams(300, 1, 1500); }},
        {"RandomToClient", Target::Client, [](const Captured&) { return random_datagrams(300, 2, 1500); }},
        {"RandomLongHeadersToServer", Target::Server,
         [](const Captured&) { return random_datagrams(300, 3, 1400, 0xc0); }},
        {"RandomShortHeadersToClient", Target::Client,
         [](const Captured& c) {
             // Short headers carrying the client's own connection id reach
             // its connection and go through the packet decoder.
             auto out = random_datagrams(300, 4, 1400);
             for (auto& d : out) {
                 d[0] = static_cast<std::uint8_t>((d[0] & 0x3f) | 0x40);
                 d.resize(std::max(d.size(), 1 + c.client_scid.size() + 1));
                 std::copy(c.client_scid.begin(), c.client_scid.end(), d.begin() + 1);
             }
             return out;
         }},
        {"OddLongHeadersToServer", Target::Server,
         [](const Captured&) {
             std::vector<Datagram> out;
             for (std::uint32_t version : {0u, 1u, 0x6b3343cfu, 0xff00001du, 0x1a2a3a4au}) {
                 for (std::uint8_t dcid : {0, 4, 8, 20, 21, 255}) {
                     for (std::size_t pad : {0, 1, 30, 1200}) out.push_back(long_header(version, dcid, 8, pad));
                 }
             }
             return out;
         }},
        {"CutShortInitialToServer", Target::Server, [](const Captured& c) { return cut_short(c.client_initial); }},
        {"CorruptedInitialToServer", Target::Server,
         [](const Captured& c) { return corrupted(c.client_initial, 5); }},
        {"CutShortServerInitialToClient", Target::Client,
         [](const Captured& c) { return cut_short(c.server_answer); }},
        {"CorruptedServerInitialToClient", Target::Client,
         [](const Captured& c) { return corrupted(c.server_answer, 6); }},
    };
    return all;
}

asio::awaitable<std::optional<Datagram>> receive(asio::ip::udp::socket& socket, std::chrono::milliseconds limit) {
    Datagram buf(65536);
    asio::ip::udp::endpoint from;
    asio::steady_timer timer(co_await asio::this_coro::executor, limit);
    auto got = co_await (socket.async_receive_from(asio::buffer(buf), from, asio::use_awaitable) ||
                         timer.async_wait(asio::use_awaitable));
    if (got.index() != 0) co_return std::nullopt;
    buf.resize(std::get<0>(got));
    co_return buf;
}

// A stream round trip over an established connection.
asio::awaitable<bool> echo(const quic::Connection& client, const quic::Connection& server, std::string text) {
    auto out = co_await client.open_stream();
    if (!out) co_return false;
    auto wrote = co_await out->sender.write(text);
    if (!wrote) co_return false;
    auto finished = co_await out->sender.finish();
    if (!finished) co_return false;
    auto in = co_await server.accept_stream();
    if (!in) co_return false;
    std::string got(text.size(), '\0');
    auto read = co_await in->receiver.read_exact(
        std::span(reinterpret_cast<std::uint8_t*>(got.data()), got.size()));
    co_return read.has_value() && got == text;
}

asio::awaitable<void> attack(asio::any_io_executor ex, Case c) {
    auto server = make_server(ex);
    // An established connection that must live through the attack.
    auto p = co_await connect_pair(ex, server);
    CO_ASSERT_TRUE(p.client && p.server);

    // The client starts a second handshake towards a plain socket: its
    // Initial is captured there, replayed to the real server, and the
    // server's answer captured too.
    asio::ip::udp::socket fake(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    const auto fake_addr = fake.local_endpoint();
    asio::co_spawn(ex, p.client_ep.connect(fake_addr, insecure(short_idle(3000ms)), "localhost"), asio::detached);
    auto initial = co_await receive(fake, 2000ms);
    CO_ASSERT_TRUE(initial.has_value());
    CO_ASSERT_TRUE(initial->size() > 7 && ((*initial)[0] & 0x80));
    Captured captured;
    captured.client_initial = *initial;
    const std::size_t dcid_len = (*initial)[5];
    CO_ASSERT_TRUE(initial->size() > 7 + dcid_len);
    const std::size_t scid_len = (*initial)[6 + dcid_len];
    CO_ASSERT_TRUE(initial->size() > 7 + dcid_len + scid_len);
    captured.client_scid.assign(initial->begin() + 7 + static_cast<std::ptrdiff_t>(dcid_len),
                                initial->begin() + 7 + static_cast<std::ptrdiff_t>(dcid_len + scid_len));
    const auto server_addr = loopback4(server);
    co_await fake.async_send_to(asio::buffer(*initial), server_addr, asio::use_awaitable);
    auto answer = co_await receive(fake, 2000ms);
    CO_ASSERT_TRUE(answer.has_value());
    captured.server_answer = *answer;

    const asio::ip::udp::endpoint target =
        c.target == Target::Server
            ? server_addr
            : asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), p.client_ep.local_address().port());
    const std::vector<Datagram> datagrams = c.make(captured);
    std::size_t sent = 0;
    for (const auto& d : datagrams) {
        co_await fake.async_send_to(asio::buffer(d), target, asio::use_awaitable);
        // Small pauses keep the socket buffers from dropping the rest.
        if (++sent % 32 == 0) co_await sleep_for(1ms);
    }
    co_await sleep_for(50ms);

    const auto why = p.client.close_reason();
    EXPECT_FALSE(why.has_value()) << why->to_string();
    const bool there = co_await echo(p.client, p.server, "still here");
    EXPECT_TRUE(there);
    const bool back = co_await echo(p.server, p.client, "and back");
    EXPECT_TRUE(back);
    // Both ends still take new connections.
    auto fresh = co_await connect_pair(ex, server);
    EXPECT_TRUE(fresh.client && fresh.server);
    if (fresh.client && fresh.server) {
        const bool newcomer = co_await echo(fresh.client, fresh.server, "newcomer");
        EXPECT_TRUE(newcomer);
    }
    auto again = co_await p.client_ep.connect(server_addr, insecure(), "localhost");
    EXPECT_TRUE(again.has_value()) << (again ? "" : again.error().text);
    server.close(0, "");
    p.client_ep.close(0, "");
    fresh.client_ep.close(0, "");
}

class QuicHostileInput : public ::testing::TestWithParam<Case> {};

TEST_P(QuicHostileInput, EndpointsKeepServing) {
    const Case c = GetParam();
    run_loop([c](asio::any_io_executor ex) { return attack(std::move(ex), c); });
}

INSTANTIATE_TEST_SUITE_P(Datagrams, QuicHostileInput, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace skarvelons::test
