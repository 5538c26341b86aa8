/*
 * Runs the LAN discovery responder and the client socket against real UDP sockets on loopback.
 * Responder starts a LanDiscoveryServer loop on a two-thread runtime and stops it through a shared
 * Notify when destroyed; Peer is a plain socket that sends raw probes and reads answers;
 * LogCapture records log lines so tests can count exact messages. The client tests drive Socket by
 * hand, calling receive or tick in a loop and, where timing matters, feeding it a clock through
 * its options.
 */
#include "net/lan_discovery/client/socket.hpp"
#include "net/lan_discovery/server.hpp"
#include "net/runtime/runtime.hpp"
#include "support/log_capture.hpp"

#include <asio/co_spawn.hpp>
#include <asio/io_context.hpp>
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>
#include <optional>
#include <thread>

namespace {
using namespace skarvelons::net::lan_discovery;
using server::LanDiscoveryServer;
using client::socket::Socket;
using skarvelons::net::runtime::notify::Notify;
using skarvelons::test::LogCapture;
using udp = asio::ip::udp;
using namespace std::chrono_literals;

// The runtime on two worker threads.
struct Runtime : skarvelons::net::runtime::Runtime {
    Runtime() : skarvelons::net::runtime::Runtime(2) {}
};

// A running responder on loopback with an ephemeral port.
class Responder {
public:
    // Binds port 0 so the system picks a free port, and reads the id and bound endpoint before the
    // server object is moved into its loop.
    Responder(Runtime& rt, const char* addr, std::uint16_t game_port, server::ProbeLimits limits = {},
              server::ProbeLogLimits log_limits = {})
        : stop_(std::make_shared<Notify>()), ended_(ended_promise_.get_future().share()) {
        auto made = LanDiscoveryServer::try_new_at(rt.executor(), udp::endpoint(asio::ip::make_address(addr), 0),
                                                   game_port, limits, log_limits);
        EXPECT_TRUE(made.has_value()) << made.error();
        id_ = made->id();
        endpoint_ = made->local_endpoint();
        // The handler fulfils the promise whether the loop returned or threw; it captures this, so
        // the Responder has to outlive the loop, which its destructor waits for, at most 5 s.
        asio::co_spawn(rt.executor(), LanDiscoveryServer::loop_forever(std::move(*made), stop_),
                       [this](std::exception_ptr) { ended_promise_.set_value(); });
    }
    ~Responder() {
        stop_->notify_waiters();
        ended_.wait_for(5s);
    }
    ServerId id() const { return id_; }
    udp::endpoint endpoint() const { return endpoint_; }
    Notify& stop() { return *stop_; }
    // A zero wait checks the loop's end without blocking.
    bool ended() const { return ended_.wait_for(0s) == std::future_status::ready; }
    // Waits up to 5 s for the loop to end.
    bool wait_ended() const { return ended_.wait_for(5s) == std::future_status::ready; }

private:
    std::shared_ptr<Notify> stop_;
    ServerId id_ = 0;
    udp::endpoint endpoint_;
    // Declared before ended_, so it is built before the initialiser of ended_ calls get_future on
    // it; swapping these two fields would break the constructor.
    std::promise<void> ended_promise_;
    std::shared_future<void> ended_;
};

// A plain loopback peer that sends raw datagrams and reads answers.
class Peer {
public:
    explicit Peer(const char* addr = "127.0.0.1") : socket_(io_, udp::endpoint(asio::ip::make_address(addr), 0)) {}
    void send(std::span<const std::uint8_t> bytes, const udp::endpoint& to) { socket_.send_to(asio::buffer(bytes.data(), bytes.size()), to); }
    // Blocks up to 5 s.
    std::vector<std::uint8_t> receive() {
        // 64 bytes is more than the answer length; a longer datagram would be cut to 64.
        std::vector<std::uint8_t> buf(64);
        socket_.non_blocking(false);
        timeval tv{5, 0};
        setsockopt(socket_.native_handle(), SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
        asio::error_code ec;
        std::size_t n = socket_.receive(asio::buffer(buf), 0, ec);
        buf.resize(ec ? 0 : n);
        return buf;
    }
    // Reads at most one datagram without blocking and reports whether there was one; that datagram
    // is consumed, so looping on waiting() both counts and drains what has arrived.
    bool waiting() {
        socket_.non_blocking(true);
        std::array<std::uint8_t, 64> buf;
        asio::error_code ec;
        socket_.receive(asio::buffer(buf), 0, ec);
        return !ec;
    }
    udp::endpoint endpoint() const { return socket_.local_endpoint(); }

private:
    asio::io_context io_;
    udp::socket socket_;
};

std::vector<std::uint8_t> bytes(std::string_view text, std::vector<std::uint8_t> tail = {}) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.insert(out.end(), tail.begin(), tail.end());
    return out;
}

TEST(LanResponder, AnswersAProbeWithTheTwentyFourByteAnswer) {
    Runtime rt;
    Responder responder(rt, "127.0.0.1", 4080);
    Peer peer;
    LogCapture logged("skarvelons=debug");
    peer.send(probe(), responder.endpoint());
    auto got = peer.receive();
    ASSERT_EQ(got.size(), ANSWER_LEN);
    Answer expected = answer(responder.id(), 4080);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), expected.begin()));
    // 4080 is 0x0FF0, so the game port sits in the last two bytes, low byte first; the responder's
    // own port is ephemeral and differs.
    EXPECT_EQ(got[22], 0xF0);  // the game port, not the responder's
    EXPECT_EQ(got[23], 0x0F);
    EXPECT_NE(logged.take().find("Received LAN discovery message from " + peer.endpoint().address().to_string()),
              std::string::npos);
}

TEST(LanResponder, RefusesBadProbesAndAnswersLaterVersions) {
    Runtime rt;
    Responder responder(rt, "127.0.0.1", 4080);
    Peer peer;
    // The 13-character magic plus seven bytes makes 20.
    std::vector<std::uint8_t> twenty = bytes("qorv-discover", {1, 0, 0, 0, 0, 0, 0});
    struct Case {
        std::vector<std::uint8_t> probe;
        bool answered;
        std::string log;
    };
    // A version-1 probe with one extra byte is refused for trailing data and version 0 for its
    // version, while version 2 is answered even with two bytes after it; a wrong last magic
    // character and a short unrelated datagram are refused, the latter logged with its bytes in
    // decimal.
    const Case cases[] = {
        {bytes("qorv-discover", {1, 0}), false, "trailing data found in datagram from 127.0.0.1:"},
        {twenty, false, "trailing data found in datagram from"},  // cut to 18 bytes, still trailing
        {bytes("qorv-discover"), false, "failed reading protocol version from 127.0.0.1:"},
        {bytes("qorv-discover", {0}), false, "protocol version from 127.0.0.1:"},
        {bytes("qorv-discovex", {1}), false, "magic number from 127.0.0.1:"},
        {bytes("hello"), false, "doesn't match, got [104, 101, 108, 108, 111]"},
        {bytes("qorv-discover", {2, 7, 7}), true, "Received LAN discovery message"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.probe.begin(), c.probe.end()));
        LogCapture logged("skarvelons=debug");
        // The responder handles datagrams in order, so once the answer to the
        // good probe is here, any answer to the case would be here already.
        peer.send(c.probe, responder.endpoint());
        peer.send(probe(), responder.endpoint());
        // An answered case gets two answers in order, its own and then the good probe's; waiting()
        // then checks that nothing else came.
        ASSERT_EQ(peer.receive().size(), ANSWER_LEN);
        if (c.answered) {
            ASSERT_EQ(peer.receive().size(), ANSWER_LEN);
        }
        EXPECT_FALSE(peer.waiting());
        EXPECT_NE(logged.take().find(c.log), std::string::npos);
    }
}

// Each source is answered a burst of probes, then only as its bucket
// refills (never, here); the first answer of a source is logged at info
// level, the others and the first drop at debug level.
TEST(LanResponder, AnswersEachSourceABurstAndLogsItsFirstAtInfoLevel) {
    Runtime rt;
    // A burst of 3 and a refill of 0 per second: each source gets at most three answers for the
    // whole test.
    Responder responder(rt, "127.0.0.1", 4080, server::ProbeLimits{.burst = 3.0, .per_second = 0.0});
    Peer peer;
    Peer other("127.0.0.2");
    LogCapture logged("skarvelons=debug");
    for (int i = 0; i < 6; ++i) peer.send(probe(), responder.endpoint());
    // The other source's answer comes after the responder has seen all six.
    other.send(probe(), responder.endpoint());
    // The responder handles datagrams in order, so this answer means all six of the first peer's
    // probes were already handled.
    EXPECT_EQ(other.receive().size(), ANSWER_LEN);
    int answers = 0;
    while (peer.waiting()) ++answers;
    EXPECT_EQ(answers, 3);

    const std::string log = logged.take();
    const auto count = [&log](const std::string& line) {
        int n = 0;
        for (auto at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) ++n;
        return n;
    };
    // The level and module part of a log line, used to tell info lines from debug lines.
    const std::string target = "  skarvelons::net::lan_discovery::server] ";
    const std::string from = fmt::format("from 127.0.0.1:{}\n", peer.endpoint().port());
    EXPECT_EQ(count("INFO" + target + "Received LAN discovery message " + from), 1) << log;
    EXPECT_EQ(count("DEBUG" + target + "Received LAN discovery message " + from), 2) << log;
    EXPECT_EQ(count("DEBUG" + target + "rate limited LAN discovery messages " + from), 1) << log;
    EXPECT_EQ(count(fmt::format("INFO{}Received LAN discovery message from 127.0.0.2:{}\n", target,
                                other.endpoint().port())),
              1)
        << log;
    // Five lines name LAN discovery: one info and two debug answers for the first peer, its one
    // drop line and one info answer for the other peer, so the three later drops log nothing.
    EXPECT_EQ(count("LAN discovery"), 5) << log;
}

// Many sources at once: the first few are info lines, the others debug
// lines, and one info line sums them up when the interval is over (the
// responder's timer, with no further probe) or the responder stops.
TEST(LanResponder, ManySourcesAreSummedUpAtInfoLevel) {
    struct Case {
        const char* name;
        std::chrono::milliseconds interval;
        bool stop_first;  // the interval outlasts the test
    };
    // With 1000 ms the responder's timer has to write the summary; with one hour only stopping
    // can.
    for (const Case& c : {Case{"interval over", 1000ms, false}, Case{"stopped", std::chrono::hours(1), true}}) {
        SCOPED_TRACE(c.name);
        Runtime rt;
        std::optional<Responder> responder;
        // info_lines 2: the first two new sources in an interval are logged at info level, the
        // rest at debug.
        responder.emplace(rt, "127.0.0.1", 4080, server::ProbeLimits{},
                          server::ProbeLogLimits{.interval = c.interval, .info_lines = 2});
        std::vector<std::unique_ptr<Peer>> peers;
        for (int i = 0; i < 6; ++i) peers.push_back(std::make_unique<Peer>(fmt::format("127.0.0.{}", 10 + i).c_str()));
        LogCapture logged("skarvelons=debug");
        // All sent before any answer is awaited: the six fall in one interval.
        for (auto& peer : peers) peer->send(probe(), responder->endpoint());
        for (auto& peer : peers) EXPECT_EQ(peer->receive().size(), ANSWER_LEN);
        if (c.stop_first) {
            responder->stop().notify_waiters();
            EXPECT_TRUE(responder->wait_ended());
        }
        const std::string summary =
            "INFO  skarvelons::net::lan_discovery::server] answered 6 LAN discovery messages and rate limited 0 in the last ";
        std::string log;
        // Polls up to 500 times 10 ms, gathering the log until the summary shows up.
        for (int i = 0; i < 500 && log.find(summary) == std::string::npos; ++i) {
            std::this_thread::sleep_for(10ms);
            log += logged.take();
        }
        // In the interval case the responder must still be running once the summary is seen, so
        // its timer and not a stop wrote it.
        EXPECT_FALSE(responder->ended() && !c.stop_first);
        // Stops the loop and waits for it here, before the log is counted and before the runtime
        // is torn down.
        responder.reset();
        const auto count = [&log](const std::string& text) {
            int n = 0;
            for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
            return n;
        };
        EXPECT_EQ(count("INFO  skarvelons::net::lan_discovery::server] Received LAN discovery message from 127.0.0.1"), 2)
            << log;
        EXPECT_EQ(count("DEBUG  skarvelons::net::lan_discovery::server] Received LAN discovery message from 127.0.0.1"), 4)
            << log;
        EXPECT_EQ(count(summary), 1) << log;
        EXPECT_NE(log.find(" s; 6 new sources, 4 of them logged at debug level only\n"), std::string::npos) << log;
    }
}

TEST(LanResponder, StopsWhenNotified) {
    Runtime rt;
    Responder responder(rt, "127.0.0.1", 4080);
    // The short pause lets the loop start, so the check sees a running loop and not merely one not
    // yet ended.
    std::this_thread::sleep_for(10ms);
    EXPECT_FALSE(responder.ended());
    responder.stop().notify_waiters();
    EXPECT_TRUE(responder.wait_ended());
}

TEST(LanResponder, AStopBeforeTheLoopFirstRunsIsKept) {
    asio::io_context io;  // not running yet
    auto made = LanDiscoveryServer::try_new_at(io.get_executor(), udp::endpoint(asio::ip::make_address("127.0.0.1"), 0), 1);
    ASSERT_TRUE(made.has_value()) << made.error();
    auto stop = std::make_shared<Notify>();
    bool ended = false;
    asio::co_spawn(io, LanDiscoveryServer::loop_forever(std::move(*made), stop), [&](std::exception_ptr) { ended = true; });
    // The stop comes before io.run, while the loop has not yet begun waiting; ended becoming true
    // shows Notify keeps the notification for the later wait.
    stop->notify_waiters();
    // Bounds the run at 5 s should the loop never end.
    io.run_for(5s);
    EXPECT_TRUE(ended);
}

TEST(LanResponder, BindFailureNamesThePort) {
    Runtime rt;
    Peer taken;
    auto made = LanDiscoveryServer::try_new_at(rt.executor(), taken.endpoint(), 4080);
    ASSERT_FALSE(made.has_value());
    EXPECT_EQ(made.error(), "cannot bind to port " + std::to_string(taken.endpoint().port()) + ": Address already in use");
}

// Binds ::1 on a system-chosen port; the target list is copied into the lambda and returned on
// each call.
Socket::Options loopback_options(std::vector<udp::endpoint> targets) {
    Socket::Options o;
    o.bind_address = asio::ip::make_address("::1");
    o.port = 0;
    o.targets = [targets] { return targets; };
    return o;
}

TEST(LanClient, FindsAResponderOverLoopback) {
    Runtime rt;
    struct Case {
        const char* addr;
        std::uint16_t game_port;
    };
    // An IPv4 responder with game port 4080 and an IPv6 one with 50000; the socket binds the same
    // family as each.
    for (const Case& c : {Case{"127.0.0.1", 4080}, Case{"::1", 50000}}) {
        SCOPED_TRACE(c.addr);
        Responder responder(rt, c.addr, c.game_port);
        auto options = loopback_options({responder.endpoint()});
        options.bind_address = asio::ip::make_address(c.addr);
        auto socket = Socket::create(rt.executor(), options);
        ASSERT_TRUE(socket.has_value()) << socket.error();
        std::vector<client::socket::Heard> heard;
        // Up to 5000 receive calls with a 1 ms pause, stopping at the first answer heard.
        for (int i = 0; i < 5000 && heard.empty(); ++i) {
            heard = socket->receive();
            std::this_thread::sleep_for(1ms);
        }
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard[0].id, responder.id());
        EXPECT_EQ(heard[0].game_port, c.game_port);
        // from is the responder's own endpoint, while game_port comes from inside the answer.
        EXPECT_EQ(heard[0].from, responder.endpoint());
    }
}

TEST(LanClient, RefusesBadAnswers) {
    Runtime rt;
    auto socket = Socket::create(rt.executor(), loopback_options({}));
    ASSERT_TRUE(socket.has_value()) << socket.error();
    asio::io_context io;
    udp::socket fake(io, udp::endpoint(asio::ip::make_address("::1"), 0));
    auto good = answer(5, 4080);
    std::vector<std::uint8_t> long_answer(good.begin(), good.end());
    // One byte past a good answer, to be refused as trailing data.
    long_answer.resize(25);
    LogCapture logged("skarvelons=debug");
    fake.send_to(asio::buffer(long_answer), socket->local_endpoint());
    // Only the first 20 bytes of a good answer, to be refused as too few.
    fake.send_to(asio::buffer(good.data(), 20), socket->local_endpoint());
    fake.send_to(asio::buffer(good), socket->local_endpoint());
    // A bad answer ends the reading of a frame: the good one comes in the
    // third frame at the earliest.
    std::vector<client::socket::Heard> heard;
    int frames = 0;
    for (; frames < 5000 && heard.empty(); ++frames) {
        heard = socket->receive();
        std::this_thread::sleep_for(1ms);
    }
    // Each bad datagram ends a frame's reading, so the good one can be heard in the third frame at
    // the earliest.
    EXPECT_GE(frames, 3);
    ASSERT_EQ(heard.size(), 1u);
    EXPECT_EQ(heard[0].id, 5u);
    std::string log = logged.take();
    const std::string bad = fmt::format("DEBUG  skarvelons::net::lan_discovery::client::socket] bad LAN discovery "
                                        "response from [::1]:{}: ",
                                        fake.local_endpoint().port());
    EXPECT_NE(log.find(bad + "trailing data found in datagram\n"), std::string::npos) << log;
    EXPECT_NE(log.find(bad + "too few bytes\n"), std::string::npos) << log;
}

TEST(LanClient, FallsBackToAFreePortWhenItsPortIsTaken) {
    Runtime rt;
    asio::io_context io;
    udp::socket taken(io, udp::endpoint(asio::ip::make_address("::1"), 0));
    auto options = loopback_options({});
    // Asks for the port the taken socket already holds, forcing the fallback.
    options.port = taken.local_endpoint().port();
    LogCapture logged("skarvelons=debug");
    auto socket = Socket::create(rt.executor(), options);
    ASSERT_TRUE(socket.has_value()) << socket.error();
    // The socket still opens, on a different port, and logs two warnings naming the wanted one.
    EXPECT_NE(socket->local_endpoint().port(), options.port);
    std::string log = logged.take();
    const std::string warn = "WARN  skarvelons::net::lan_discovery::client::socket] ";
    EXPECT_NE(log.find(fmt::format("{}failed binding LAN discovery to port {} because that port is already used "
                                   "(you might be scanning the LAN on multiple games at the same time)\n",
                                   warn, options.port)),
              std::string::npos)
        << log;
    EXPECT_NE(log.find(fmt::format("{}this could mean you will get no results if a firewall is blocking incoming "
                                   "traffic but allowing UDP port {}\n",
                                   warn, options.port)),
              std::string::npos)
        << log;
}

TEST(LanClient, SendsEightBurstsThenEndsTheSearchAfterFiveSeconds) {
    Runtime rt;
    Peer counter;  // counts the probes it gets
    // A shared time point read through options.now and advanced only by this test, so the schedule
    // depends on these steps alone.
    auto now = std::make_shared<Socket::Clock::time_point>(Socket::Clock::now());
    auto options = loopback_options({counter.endpoint()});
    options.bind_address = asio::ip::make_address("127.0.0.1");
    options.now = [now] { return *now; };
    LogCapture logged("skarvelons=debug");
    auto socket = Socket::create(rt.executor(), options);
    ASSERT_TRUE(socket.has_value()) << socket.error();
    int probes = 0;
    auto drain = [&] {
        while (counter.waiting()) ++probes;
    };
    std::vector<int> bursts_at;  // in tenths of a second
    for (int tenth = 0; tenth <= 60; ++tenth) {
        *now = *now + std::chrono::milliseconds(tenth == 0 ? 0 : 100);
        int before = probes;
        bool running = socket->tick();
        // The 2 ms pause gives the probes time to arrive before they are drained.
        std::this_thread::sleep_for(2ms);
        drain();
        if (tenth == 0) {
            // The burst sent at creation.
            EXPECT_EQ(probes, 1);
            bursts_at.push_back(0);
        } else if (probes > before) {
            bursts_at.push_back(tenth);
        }
        // tick reports the search as running until 5 s, step 50, and as ended from then on.
        EXPECT_EQ(running, tenth < 50) << tenth;
    }
    // A burst every half second from 0 to 3.5 s, eight in all, then none before the search ends;
    // with one target each burst is one probe.
    EXPECT_EQ(bursts_at, (std::vector<int>{0, 5, 10, 15, 20, 25, 30, 35}));
    // One log line per burst.
    const std::string log = logged.take();
    const std::string_view sending =
        "DEBUG  skarvelons::net::lan_discovery::client::socket] Sending LAN discovery message\n";
    std::size_t lines = 0;
    for (auto at = log.find(sending); at != std::string::npos; at = log.find(sending, at + 1)) ++lines;
    EXPECT_EQ(lines, 8u) << log;
    // A new search on the same socket starts the schedule over with a burst.
    socket->restart();
    std::this_thread::sleep_for(2ms);
    drain();
    // restart sends a burst at once, one more probe for 9 in all, and tick reports a running
    // search again.
    EXPECT_EQ(probes, 9);
    EXPECT_TRUE(socket->tick());
}

}  // namespace
