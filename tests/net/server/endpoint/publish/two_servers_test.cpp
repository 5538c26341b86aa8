// Two real server processes on loopback: one publishes its games to the
// other, which lists them in its Discover answers.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <future>
#include <string>
#include <vector>

#include "net/klev/conn/conn.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/notify.hpp"
#include "support/dedicated_server.hpp"
#include "support/klev_client.hpp"
#include "support/paths.hpp"
#include "support/quic_endpoints.hpp"
#include "wire/klev/init/request.hpp"

namespace {

using skarvelons::test::DedicatedServer;
using skarvelons::test::KlevClient;
namespace init = skarvelons::wire::klev::init;
namespace conn = skarvelons::net::klev::conn;
namespace discovery = skarvelons::net::discovery;
namespace quic = skarvelons::net::quic;
using skarvelons::net::runtime::notify::Notify;

// The prefix of the error text a KlevClient returns when a server answers with an
// understood-but-failed response; each refusal below is this prefix plus the server's reason.
const std::string understood = "response: understod request but failed: ";

std::string config() { return skarvelons::test::source_dir() + "/configs/default.ron"; }

// The game ids of one source of a Discover answer.
std::vector<std::string> ids(const discovery::DiscoveryMessage& message, const discovery::Source& source) {
    std::vector<std::string> out;
    auto found = message.servers.find(source);
    // A missing source yields the marker "(no such source)" instead of an empty list. A comparison
    // with {} therefore tells an absent source apart from a source listed with no games.
    if (found == message.servers.end()) return {"(no such source)"};
    for (const auto& s : found->second) out.emplace_back(s.game_id.view());
    return out;
}

// A server endpoint standing in for a publisher that takes the connect-back
// and its Publish Subscribe, then holds its answer until released.
struct HoldingPublisher {
    quic::Endpoint endpoint;
    // Shared with the coroutine so the test can release the held answer after serve has been
    // spawned. The ticket is taken as serve is spawned, ahead of the wait inside it.
    std::shared_ptr<Notify> release = std::make_shared<Notify>();
    // Fulfilled once the Subscribe has arrived, which tells the test this second publisher now
    // holds its place.
    std::promise<void> subscribed;

    // Accepts one connection and one stream, receives the request, signals subscribed, waits for
    // release, then answers with a refusal. A failure before the request arrives ends the
    // coroutine without signalling, so the test's 20 s wait fails instead of hanging.
    static asio::awaitable<void> serve(quic::Endpoint endpoint, std::shared_ptr<Notify> release,
                                       Notify::Ticket ticket, std::promise<void>* subscribed) {
        auto connection = co_await endpoint.accept();
        if (!connection) co_return;
        conn::ConnectionHandle handle(*connection);
        auto stream = co_await handle.accept_stream();
        if (!stream) co_return;
        auto received = co_await conn::server_recv(stream->receiver, std::move(stream->sender));
        if (!received) co_return;
        subscribed->set_value();
        co_await release->wait(ticket);
        // The publication server's log is later expected to quote this text as the reason its
        // connect-back failed.
        std::string refusal = "incorrect key";
        (void)co_await received->response.understood(std::move(refusal));
    }
};

// A publication server and a server publishing to it, with the exchange
// that starts the publication done: Init, the connect-back with Subscribe,
// and the first batch.
struct Pair {
    DedicatedServer publication{std::vector<std::string>{"--accept-publications"}};
    DedicatedServer publisher;
    std::string back;  // the publisher's connect-back address as text

    explicit Pair(std::vector<std::string> games)
        : publisher([&] {
              std::vector<std::string> args{"--publish", "127.0.0.1", "--publish-port",
                                            std::to_string(publication.port()), "--privacy", "global"};
              args.insert(args.end(), games.begin(), games.end());
              return args;
          }()),
          back(fmt::format("127.0.0.1:{}", publisher.port())) {}

    // The log lines of the exchange, in the order they must come.
    ::testing::AssertionResult published() {
        auto& pub_log = publication.child();
        auto& game_log = publisher.child();
        // Steps alternate between the two processes' logs and are awaited in this order, and the
        // first missing line ends the check. The Init line fixes that the publisher asks with its
        // own port as return_port and no host.
        const std::vector<std::pair<skarvelons::test::Child*, std::string>> steps{
            {&game_log, "Initiating publication!"},
            {&pub_log, fmt::format("request = Publish(Init {{ return_port: {}, host: None, key: Key }})",
                                   publisher.port())},
            {&game_log, "request = Publish(Subscribe { key: Key })"},
            {&pub_log, "new publish-subscribe connection, addr = " + back + ", hostname = None"},
            {&pub_log, "subscribe message from " + back + ": Init(["},
            {&game_log, "Successfully initiated publication!"},
        };
        for (const auto& [log, line] : steps) {
            if (!log->wait_for_err(line)) return ::testing::AssertionFailure() << "missing log line: " << line;
        }
        return ::testing::AssertionSuccess();
    }
};

const discovery::Source from_publisher =
    discovery::Source::unofficial(discovery::UnofficialSource::address(asio::ip::make_address("127.0.0.1")));

// Covers refusals by a publication server and by a publisher, the limit of two publish connections
// per address, and the removal of a publisher's games when it exits.
TEST(Publication, ExchangeRefusalsAndPerAddressLimit) {
    Pair pair({});
    ASSERT_TRUE(pair.published());
    auto& pub_log = pair.publication.child();
    auto& game_log = pair.publisher.child();
    // A publisher started with no games sends an empty Init.
    EXPECT_TRUE(pub_log.wait_for_err("subscribe message from " + pair.back + ": Init([])"));

    // Listed by its address, with no games yet.
    KlevClient client;
    auto listed = client.discover(pair.publication.v4());
    ASSERT_TRUE(listed) << listed.error();
    // The official source is present but empty, so the answer carries both sources, and the
    // publisher's source has no entries yet.
    EXPECT_EQ(ids(*listed, discovery::Source::official()), std::vector<std::string>{});
    EXPECT_EQ(ids(*listed, from_publisher), std::vector<std::string>{});

    // Refusals. A Subscribe without the key of the publisher's Init:
    init::publish::Subscribe guess;
    // A filled key the test expects to differ from the one the publisher sent in its Init, so the
    // publisher refuses the Subscribe.
    guess.key.bytes.fill(0x5a);
    auto subscribe = client.request(pair.publisher.v4(), init::request::Publish{guess});
    ASSERT_FALSE(subscribe);
    EXPECT_EQ(subscribe.error(), understood + "incorrect key");
    // An Init for the return address that already publishes:
    auto again = client.request(pair.publication.v4(), init::request::Publish{init::publish::Init{.return_port = pair.publisher.port(), .host = {}, .key = {}}});
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error(), understood + "connection already exists");

    // A second publisher on 127.0.0.1 whose Subscribe is still unanswered
    // fills the address's two places: a third is refused.
    KlevClient second;
    HoldingPublisher holding;
    {
        auto endpoint = skarvelons::test::try_server_endpoint(second.executor(),
                                                              quic::transport_config(quic::TransportMode::LongIdle),
                                                              asio::ip::make_address("127.0.0.1"));
        ASSERT_TRUE(endpoint) << endpoint.error();
        holding.endpoint = *endpoint;
    }
    // The port the publication server will connect back to for the second Init.
    const std::uint16_t holding_port = holding.endpoint.local_address().port();
    auto served = asio::co_spawn(second.executor(),
                                 HoldingPublisher::serve(holding.endpoint, holding.release, holding.release->ticket(),
                                                         &holding.subscribed),
                                 asio::use_future);
    // This Init does not return until the connect-back's Subscribe is answered, so it runs on
    // another thread while the test checks the limit.
    auto pending = std::async(std::launch::async, [&] {
        return second.request(pair.publication.v4(), init::request::Publish{init::publish::Init{.return_port = holding_port, .host = {}, .key = {}}});
    });
    // Waiting for the Subscribe makes sure the second connection is already counted before the
    // third Init is sent.
    ASSERT_EQ(holding.subscribed.get_future().wait_for(std::chrono::seconds(20)), std::future_status::ready);
    // The third Init is refused for the limit, so nothing connects back to port 9.
    auto third = client.request(pair.publication.v4(), init::request::Publish{init::publish::Init{.return_port = 9, .host = {}, .key = {}}});
    ASSERT_FALSE(third);
    EXPECT_EQ(third.error(), understood + "too many connections");
    // The held Subscribe is refused: the Init cannot connect back.
    holding.release->notify_waiters();
    auto refused = pending.get();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), understood + "cannot connect back (perhaps you're behind a NAT)");
    // Rethrows anything serve threw and makes sure the coroutine has finished before holding is
    // destroyed, since it writes through &holding.subscribed.
    served.get();
    EXPECT_TRUE(pub_log.wait_for_err("failed responding to publish-init: failed sending publish-subscribe request: "
                                     "response: understod request but failed: incorrect key"));
    holding.endpoint.close(0, "");

    // The publisher goes away: its games leave the publication server's list.
    game_log.close_stdin();
    // Closing stdin makes the publisher exit with status 0. Its publish connection then fails on
    // the publication server, which stops listing the publisher's source in Discover answers.
    EXPECT_EQ(game_log.wait(), std::optional<int>(0));
    ASSERT_TRUE(pub_log.wait_for_err("publish-subscribe connection failed: "));
    listed = client.discover(pair.publication.v4());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(listed->servers.count(from_publisher), 0u);
}


// Games added and removed through the publisher's console, and players joining and leaving, reach
// the publication server as Add, UpdateClientCount and Remove messages. A game restricted to local
// clients is never sent.
TEST(Publication, GameChangesThroughTheConsoleReachThePublicationServer) {
    Pair pair({"one:" + config()});
    ASSERT_TRUE(pair.published());
    auto& pub_log = pair.publication.child();
    auto& game_log = pair.publisher.child();
    const std::string& back = pair.back;
    // The Init carries game one's configured name; it is read from the log because the Discover
    // answer is checked only by id and port.
    EXPECT_NE(pub_log.err().find("game_id: MaxLenArcStr(\"one\"), name: MaxLenArcStr(\"Skarvelons arena\")"),
              std::string::npos);

    KlevClient client;
    auto listed = client.discover(pair.publication.v4());
    ASSERT_TRUE(listed) << listed.error();
    EXPECT_EQ(ids(*listed, discovery::Source::official()), std::vector<std::string>{});
    EXPECT_EQ(ids(*listed, from_publisher), std::vector<std::string>{"one"});
    // The listing advertises the publisher's own port, where clients connect to play.
    EXPECT_EQ(listed->servers.at(from_publisher).at(0).port, pair.publisher.port());

    // Console commands are one per line, and add takes the form id:config path.
    game_log.write_stdin("add two:" + config() + "\n");
    ASSERT_TRUE(pub_log.wait_for_err("subscribe message from " + back + ": Add(DiscoveryServer {"));
    EXPECT_NE(pub_log.err().find("game_id: MaxLenArcStr(\"two\")"), std::string::npos);

    // A player joins, then leaves: the counts follow.
    auto joined = client.play(pair.publisher.v4(), "two");
    ASSERT_TRUE(joined) << joined.error();
    ASSERT_TRUE(pub_log.wait_for_err("subscribe message from " + back +
                                     ": UpdateClientCount(MaxLenArcStr(\"two\"), 1, 0)"));
    joined->connection.close(0, "");
    ASSERT_TRUE(pub_log.wait_for_err("subscribe message from " + back +
                                     ": UpdateClientCount(MaxLenArcStr(\"two\"), 0, 0)"));

    // A game only local clients may join is never published.
    game_log.write_stdin("add three:" + config() + " local\n");
    game_log.write_stdin("remove two\n");
    // The Remove of two, written after three was added, is awaited as the point by which three
    // would have been logged had it been published.
    ASSERT_TRUE(pub_log.wait_for_err("subscribe message from " + back + ": Remove(MaxLenArcStr(\"two\"))"));
    EXPECT_EQ(pub_log.err().find("MaxLenArcStr(\"three\")"), std::string::npos);
    listed = client.discover(pair.publication.v4());
    ASSERT_TRUE(listed) << listed.error();
    // Only one is still listed: two was removed and three was never sent.
    EXPECT_EQ(ids(*listed, from_publisher), std::vector<std::string>{"one"});

    game_log.close_stdin();
    EXPECT_EQ(game_log.wait(), std::optional<int>(0));
}

}  // namespace
