// Asking a server for its game list over loopback QUIC.
#include "net/discovery/request/request.hpp"

#include "../../info/request/answer_server.hpp"
#include "net/runtime/task.hpp"
#include "support/eventually.hpp"
#include "support/moved_clock.hpp"

#include <asio/detached.hpp>

#include <algorithm>

namespace skarvelons::test {
namespace {

namespace discovery = net::discovery;

// The own record is also published on port 4090 under an unofficial host source; build merges both
// into one message, and the fields not set here keep their defaults.
discovery::DiscoveryMessage sample() {
    discovery::DiscoveryServer own;
    own.port = 4080;
    own.player_count = 3;
    own.game_id = *utils::max_len::MaxLenArcStr<64>::try_new("default");
    own.name = *utils::max_len::MaxLenArcStr<64>::try_new("Arena");
    auto published = own;
    published.port = 4090;
    std::map<discovery::UnofficialSource, std::vector<discovery::DiscoveryServer>> others;
    others[discovery::UnofficialSource::host(*wire::hostname::Hostname::try_new("good.example"))] = {published};
    return discovery::DiscoveryMessage::build({own}, std::move(others));
}

// The sample with its host name spelled "Good.example", which no host name
// may be.
std::vector<std::uint8_t> bad_host_name() {
    // Only one byte's value changes, so the length prefix still matches and the failure must come
    // from the host-name rule.
    auto bytes = framed(sample());
    const std::string name = "good.example";
    auto at = std::search(bytes.begin(), bytes.end(), name.begin(), name.end());
    EXPECT_NE(at, bytes.end());
    *at = 'G';
    return bytes;
}

TEST(DiscoveryRequest, AnswersAndFailures) {
    struct Case {
        const char* name;
        Answer answer;
        bool by_name;  // through the host-name entry, else the socket-address one
        std::optional<discovery::DiscoveryMessage> message;
        std::string error;  // the beginning of the error text
    };
    // The over-long case sends only a length of 1000001 and eight bytes, so the 1000000-byte limit
    // must refuse it from the length alone.
    const std::vector<Case> cases = {
        {"by address", {std::nullopt, framed(sample())}, false, sample(), ""},
        {"by name", {std::nullopt, framed(sample())}, true, sample(), ""},
        {"one byte after the message", {std::nullopt, framed(sample(), 1)}, false, std::nullopt, "deserialisation: "},
        {"host name breaking the rules", {std::nullopt, bad_host_name()}, false, std::nullopt, "deserialisation: "},
        {"over-long answer", {std::nullopt, announced(1000001)}, true, std::nullopt,
         "deserialisation: too long, 1000001 > 1000000 bytes"},
        {"refused", {std::string("rate limited"), {}}, false, std::nullopt,
         "response: understod request but failed: rate limited"},
    };
    // Each case gets its own loop, server and client endpoint, so no case sees another's state.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        run_loop([&](asio::any_io_executor ex) -> asio::awaitable<void> {
            auto server = make_server(ex);
            // Started runs serve_once at once, so the server is already accepting when the client
            // connects.
            Started serving(ex, serve_once(server, c.answer));
            auto client = quic::client_endpoint(ex);
            CO_ASSERT_TRUE(client.has_value());
            std::expected<discovery::DiscoveryMessage, std::string> got;
            if (c.by_name) {
                // by_name goes through the host-and-port entry; otherwise loopback4 supplies the
                // server's socket address.
                got = co_await discovery::request(*client, "127.0.0.1", server.local_address().port());
            } else {
                got = co_await discovery::request_with_socket_addr(*client, loopback4(server));
            }
            if (c.message) {
                CO_ASSERT_TRUE(got.has_value());
                EXPECT_TRUE(*got == *c.message);
            } else {
                CO_ASSERT_FALSE(got.has_value());
                EXPECT_TRUE(got.error().starts_with(c.error)) << got.error();
            }
            // The shared endpoint stays open for the next request.
            EXPECT_FALSE(client->is_closed());
            // serve_once waits for the connection to close before returning, so serving.get()
            // below completes only after this close.
            client->close(0, "");
            auto served = co_await serving.get();
            CO_ASSERT_TRUE(served.has_value());
            // The request is read before any answer is written, so the server sees Discover even
            // in the failing cases.
            EXPECT_EQ(*served, wire::klev::init::Request(wire::klev::init::request::Discover{}));
            server.close(0, "");
        });
    }
}

TEST(DiscoveryRequest, JobsEndWithTheEndpointsErrorOrTheAnswer) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        auto server = make_server(ex);
        // Detached, because this test does not check the served request.
        asio::co_spawn(ex, serve_once(server, {std::nullopt, framed(sample())}), asio::detached);
        auto client = quic::client_endpoint(ex);
        CO_ASSERT_TRUE(client.has_value());
        auto online = co_await discovery::online_job(*client, "127.0.0.1", server.local_address().port());
        CO_ASSERT_TRUE(online.has_value());
        // online_job pairs the host text it was given with the decoded message.
        EXPECT_EQ(online->first, "127.0.0.1");
        EXPECT_TRUE(online->second == sample());

        const std::string missing = "cannot create QUIC endpoint: no sockets today";
        // Given an endpoint error instead of an endpoint, each job gives back that same text as
        // its error.
        auto lan = co_await discovery::lan_job(std::unexpected(missing), loopback4(server));
        CO_ASSERT_FALSE(lan.has_value());
        EXPECT_EQ(lan.error(), missing);
        auto online_missing = co_await discovery::online_job(std::unexpected(missing), "127.0.0.1", 1);
        CO_ASSERT_FALSE(online_missing.has_value());
        EXPECT_EQ(online_missing.error(), missing);
        client->close(0, "");
        server.close(0, "");
    });
}

// A job dropped while its server stays silent: no outcome, and the
// connection attempt is abandoned (run_loop sees no work left behind).
TEST(DiscoveryRequest, DroppingTheTaskAbandonsTheRequest) {
    run_loop([](asio::any_io_executor ex) -> asio::awaitable<void> {
        // Bound to an ephemeral port but never read, so a connection attempt to it gets no answer.
        asio::ip::udp::socket silent(ex, asio::ip::udp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
        auto client = quic::client_endpoint(ex);
        CO_ASSERT_TRUE(client.has_value());
        {
            // The task lives only in this block; leaving the block drops it while the attempt is
            // still under way.
            auto task = net::runtime::task::Task<discovery::DiscoveryMessage>::run(
                ex, discovery::lan_job(*client, silent.local_endpoint()));
            // Waits until the attempt is registered on the endpoint, so the drop happens
            // mid-attempt.
            const bool attempting = co_await eventually_co([&] { return client->connection_count() == 1; });
            EXPECT_TRUE(attempting);
            // There is no outcome while the server stays silent.
            EXPECT_FALSE(task.get().has_value());
        }
        // A live attempt would wait for its handshake time-out (10 s) or its
        // idle time-out (30 s); the clock moves on instead of being waited for.
        co_await pass_time(*client, std::chrono::seconds(5), std::chrono::milliseconds(10),
                           [&] { return client->connection_count() == 0; });
        // A zero wait that reports idle shows the endpoint has no work left after the drop.
        EXPECT_TRUE(co_await client->wait_idle(std::chrono::milliseconds(0)));
        client->close(0, "");
    });
}

}  // namespace
}  // namespace skarvelons::test
