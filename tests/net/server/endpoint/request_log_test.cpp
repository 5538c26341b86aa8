// What a stranger's stream of Info and Discover requests, or of connections
// without a request, writes to the operator's log: the first few of each kind
// an interval as before, the rest at debug level only, and one summary at the
// interval's end (when no request follows) or when the endpoint closes. An
// endpoint in this process; every address is this machine.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <chrono>
#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/runtime/clock.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/server/endpoint/endpoint.hpp"
#include "net/socket/udp.hpp"
#include "support/eventually.hpp"
#include "support/klev_client.hpp"
#include "support/log_capture.hpp"
#include "support/running_endpoint.hpp"

// Named: the tests of this folder build as one unit.
namespace request_log_test {

namespace endpoint = skarvelons::net::server::endpoint;
namespace quic = skarvelons::net::quic;
using skarvelons::net::address::AddressClass;
using skarvelons::test::KlevClient;
using skarvelons::test::LogCapture;
using namespace std::chrono_literals;

// Long enough that every request of a case falls into the first interval
// however slow the machine; the test moves the clock past it.
constexpr auto interval = 60s;
constexpr std::size_t first_few = 3;

// An endpoint without games whose request log keeps `first_few` events of
// each kind a minute at info level.
class Server {
public:
    Server() {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), {asio::ip::make_address("::"), 0});
        EXPECT_TRUE(socket);
        auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
        endpoint::router::Router router(changed, socket->local_endpoint().port());
        endpoint::EndpointArgs args;
        args.limits.request_log = {.interval = interval, .info_lines = first_few};
        auto started = running.start(runtime, std::move(args), std::move(router), std::move(*socket),
                                     [](const asio::ip::address&) { return AddressClass::Loopback; });
        EXPECT_TRUE(started) << started.error();
    }
    ~Server() { running.close(); }

    void pass(std::chrono::nanoseconds d) { skarvelons::net::runtime::clock::Clock::of(runtime.executor())->advance(d); }

    skarvelons::net::runtime::Runtime runtime{2};
    skarvelons::test::RunningEndpoint running;
};

// Lines of the endpoint's own target at `level` whose message starts with
// `text`.
std::size_t count(std::string_view log, std::string_view level, std::string_view text) {
    const std::string mark = std::string(" ") + std::string(level) + "  skarvelons::net::server::endpoint] " + std::string(text);
    std::size_t n = 0;
    for (std::size_t at = log.find(mark); at != std::string_view::npos; at = log.find(mark, at + 1)) ++n;
    return n;
}

// The summary lines (info level) in `log`, without their heads.
std::vector<std::string> summaries(std::string_view log) {
    const std::string mark = " INFO  skarvelons::net::server::endpoint] in the last ";
    std::vector<std::string> out;
    for (std::size_t at = log.find(mark); at != std::string_view::npos; at = log.find(mark, at + 1)) {
        const std::size_t start = at + mark.size() - std::string_view("in the last ").size();
        out.emplace_back(log.substr(start, log.find('\n', start) - start));
    }
    return out;
}

// A connection whose request is not one (a wrong magic number).
asio::awaitable<std::expected<quic::Connection, std::string>> ask_nonsense(quic::Endpoint ep,
                                                                          asio::ip::udp::endpoint server) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return std::unexpected(config.error());
    const std::string name = "localhost";
    auto c = co_await ep.connect(server, *config, name);
    if (!c) co_return std::unexpected("cannot connect: " + c.error().text);
    auto s = co_await c->open_stream();
    if (!s) co_return std::unexpected(s.error().reason);
    const std::array<std::uint8_t, 8> nonsense{'n', 'o', 'p', 'e', 3, 1, 0, 0};
    auto written = co_await s->sender.write(nonsense);
    if (!written) co_return std::unexpected(written.error().to_string());
    auto flushed = co_await s->sender.flush();
    if (!flushed) co_return std::unexpected(flushed.error().to_string());
    co_return *c;
}

// Many requests of one kind within one interval: the first few write their
// lines at info level as before, the rest only at debug level, and nothing
// sums them up before the interval is over; then one summary counts them
// all, written at the interval's end though nothing more arrives, or when the
// endpoint closes before.
TEST(RequestLog, ManyRequestsInOneIntervalWriteTheFirstFewLinesAndOneSummary) {
    enum class Kind { Info, Discover, NoRequest };
    struct Case {
        const char* name;
        Kind kind;
        std::size_t requests;
        bool close;  // ended by closing the endpoint, else by the interval's end
    };
    // 64 Discover requests are past what the rate limiter lets one address
    // block make at once (48), unless the test took over 8 s for them.
    const Case cases[] = {
        {"Info", Kind::Info, 40, false},
        {"Discover", Kind::Discover, 64, true},
        {"no request", Kind::NoRequest, 12, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Server server;
        const auto addr = server.running.addr;
        KlevClient client({{asio::ip::make_address("127.0.0.9"), 0}});
        LogCapture logged("skarvelons=debug");
        std::size_t rate_limited = 0;
        for (std::size_t i = 0; i < c.requests; ++i) {
            switch (c.kind) {
                case Kind::Info: {
                    auto info = client.info(addr);
                    ASSERT_TRUE(info) << i << ": " << info.error();
                    break;
                }
                case Kind::Discover: {
                    auto games = client.discover(addr);
                    if (!games && games.error().find("rate limited") != std::string::npos) {
                        ++rate_limited;
                        break;
                    }
                    ASSERT_TRUE(games) << i << ": " << games.error();
                    break;
                }
                case Kind::NoRequest: {
                    auto asked = client.run(ask_nonsense(client.endpoint(), addr));
                    ASSERT_TRUE(asked) << i << ": " << asked.error();
                    break;
                }
            }
        }
        std::string log;
        if (c.kind == Kind::NoRequest) {
            // Logged before the endpoint answers, but on its own threads.
            const bool all = skarvelons::test::eventually([&] {
                log += logged.take();
                return count(log, "INFO", "failed receiving request") + count(log, "DEBUG", "failed receiving request") ==
                       c.requests;
            });
            EXPECT_TRUE(all) << log;
        } else {
            log = logged.take();
        }

        // Every request is still in the log, all but the first few of each
        // kind at debug level only.
        const std::size_t answered = c.requests - rate_limited;
        const std::size_t loud = std::min(first_few, answered) + std::min(first_few, rate_limited);
        if (c.kind == Kind::NoRequest) {
            EXPECT_EQ(count(log, "INFO", "failed receiving request"), first_few);
        } else {
            EXPECT_EQ(count(log, "INFO", "received request"), loud);
            EXPECT_EQ(count(log, "DEBUG", "received request"), c.requests - loud);
            EXPECT_EQ(count(log, "INFO", "sending success response"), std::min(first_few, answered));
            EXPECT_EQ(count(log, "INFO", "rate limited"), std::min(first_few, rate_limited));
            EXPECT_EQ(count(log, "INFO", "sending understood response"), std::min(first_few, rate_limited));
        }
        if (c.kind == Kind::Discover) {
            EXPECT_GT(rate_limited, 0u) << "the rate limiter let every request in";
        }
        EXPECT_EQ(summaries(log), std::vector<std::string>{}) << "summed up before the interval was over";

        if (c.close) {
            server.running.close();
        } else {
            server.pass(interval);
        }
        const bool summed_up = skarvelons::test::eventually([&] {
            log = logged.take();
            return !summaries(log).empty();
        });
        ASSERT_TRUE(summed_up);
        const std::string counts =
            fmt::format("{} Info requests, {} Discover requests, {} requests refused by the rate limiter, {} "
                        "connections without a valid request; the lines of {} of these logged at debug level only",
                        c.kind == Kind::Info ? c.requests : 0, c.kind == Kind::Discover ? c.requests - rate_limited : 0,
                        rate_limited, c.kind == Kind::NoRequest ? c.requests : 0,
                        c.requests - (c.kind == Kind::NoRequest ? first_few : loud));
        const auto got = summaries(log);
        ASSERT_EQ(got.size(), 1u);
        if (c.close) {
            EXPECT_TRUE(got[0].ends_with(" s: " + counts)) << got[0];
        } else {
            EXPECT_EQ(got[0], "in the last 60.0 s: " + counts);
        }
        // Nothing else at info level: the summary is the interval's one line.
        EXPECT_EQ(count(log, "INFO", ""), 1u) << log;
    }
}

}  // namespace request_log_test
