// The client model joined over QUIC to a real server endpoint and game
// through a relay, on the clock that all of them share and the test moves:
// frozen (its frames stop while its network thread goes on) or kept behind
// a slow link until the game removes it: for sending no input, or for
// falling behind. Once the server's close has reached the client the match
// ends with the server's reason, in the words the match state logs,
// whatever else the frame in which the client runs into it fails with; a
// client limit reached while the connection is still open stays the
// client's. A first removal never costs its address a cool-down.

#include <gtest/gtest.h>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>
#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/match/model/model.hpp"
#include "net/client/multiplayer.hpp"
#include "net/message_stream/networked/server.hpp"
#include "net/runtime/notify.hpp"
#include "net/runtime/runtime.hpp"
#include "net/socket/udp.hpp"
#include "support/headless_view.hpp"
#include "support/log_capture.hpp"
#include "support/moved_clock.hpp"
#include "support/running_endpoint.hpp"
#include "support/counting_relay.hpp"
#include "world/smooth/smooth.hpp"

// Named: the tests of this folder build as one unit.
namespace removed_client_test {

namespace endpoint = skarvelons::net::server::endpoint;
namespace quic = skarvelons::net::quic;
namespace networked = skarvelons::net::message_stream::networked;
using skarvelons::client::match::MatchInput;
using skarvelons::client::match::model::ClientError;
using skarvelons::client::match::model::Model;
using skarvelons::test::HeadlessView;
using skarvelons::test::MovedClock;
using skarvelons::test::CountingRelay;
using namespace std::chrono_literals;

const std::string closed_line = "server disconnected: server closed, reason provided: ";
const std::string no_input_line = closed_line + "removed for sending no input for 45 s";
const std::string behind_line = closed_line + "removed for falling 45 s behind the game";
const std::string staging_limit_line =
    "disconnecting after client limit violated: " + std::string(skarvelons::world::smooth::TOO_MANY_STAGING);

// One player as the match state runs it: each frame gives the model the
// world steps that fell due on the shared clock since its last frame.
struct Player {
    std::unique_ptr<Model> model;
    HeadlessView view;
    MatchInput input;
    MovedClock::time_point start;
    std::uint64_t steps_given = 0;
    bool frozen = false;
    std::optional<ClientError> ended;

    void frame(const MovedClock& clock) {
        if (frozen || ended || !model) return;
        const auto due = static_cast<std::uint64_t>((clock.now() - start).count()) * 240 / 1'000'000'000u;
        const auto steps = static_cast<std::uint32_t>(due - steps_given);
        steps_given = due;
        auto r = model->update(view, input, steps, -0.002f);
        if (!r) ended = r.error();
    }
};

// Three players from one address of their own, who play on while a test's
// client does what it does: the game sends a spectator what a game with
// players sends (some 9 KB a second here).
struct Company {
    static constexpr std::size_t size = 3;
    std::shared_ptr<CountingRelay> relay;
    std::vector<std::unique_ptr<Player>> players;

    std::vector<Player*> along() const {
        std::vector<Player*> out;
        for (const auto& p : players) out.push_back(p.get());
        return out;
    }
};

class RemovedClient : public ::testing::Test {
protected:
    void start(endpoint::EndpointLimits limits = {}) {
        auto socket = skarvelons::net::socket::udp::create(runtime.executor(), {asio::ip::make_address("::"), 0});
        ASSERT_TRUE(socket);
        auto changed = std::make_shared<skarvelons::net::runtime::notify::Notify>();
        endpoint::router::Router r(changed, socket->local_endpoint().port());
        ASSERT_EQ(skarvelons::test::add_open_game(r, runtime.executor(), changed, "removed.ron"), "");
        endpoint::EndpointArgs args;
        args.limits = limits;
        // Counted as from the internet, as a player's home address is: its
        // address may be refused after a removal.
        auto started =
            running.start(runtime, std::move(args), std::move(r), std::move(*socket),
                          [](const asio::ip::address&) { return skarvelons::net::address::AddressClass::Global; });
        ASSERT_TRUE(started) << started.error();
    }

    void TearDown() override { running.close(); }

    // Joins through `relay` (as a spectator when `spectate`) and takes part
    // for two seconds, `along` playing on; the refusal otherwise.
    static asio::awaitable<std::expected<void, std::string>> try_join(quic::Endpoint ep, const CountingRelay& relay,
                                                                      Player& player, bool spectate = false,
                                                                      std::vector<Player*> along = {}) {
        skarvelons::wire::PlayRequest request;
        request.game_id = "default";
        request.spectate = spectate;
        request.style.name = *skarvelons::world::player::style::PlayerName::try_new(std::string_view("Ada"));
        auto joined = co_await skarvelons::net::client::multiplayer(ep, "127.0.0.1", relay.address().port(),
                                                                    request, false);
        if (!joined) co_return std::unexpected(joined.error());
        player.model = std::make_unique<Model>(std::move(*joined));
        player.view.start(player.model->world, player.model->id);
        player.input.reset_for_match();
        player.start = skarvelons::test::clock_of(co_await asio::this_coro::executor).now();
        co_await pass(ep, player, 2s, std::move(along));
        co_return std::expected<void, std::string>{};
    }

    // As try_join; a refusal fails the test.
    static asio::awaitable<bool> join(quic::Endpoint ep, const CountingRelay& relay, Player& player,
                                      bool spectate = false, std::vector<Player*> along = {}) {
        auto joined = co_await try_join(ep, relay, player, spectate, std::move(along));
        if (!joined) ADD_FAILURE() << joined.error();
        co_return joined.has_value();
    }

    // Moves the clock `total` on in frames of 100 ms, the player's frame
    // (and those of `along`) after each; ends early once the match has
    // ended.
    static asio::awaitable<void> pass(quic::Endpoint ep, Player& player, std::chrono::milliseconds total,
                                      std::vector<Player*> along = {}) {
        MovedClock& clock = skarvelons::test::clock_of(co_await asio::this_coro::executor);
        for (auto passed = 0ms; passed < total && !player.ended; passed += 100ms) {
            clock.advance(100ms);
            co_await skarvelons::test::settle(ep);
            player.frame(clock);
            for (Player* p : along) p->frame(clock);
        }
    }

    // A spectator that joined (two seconds in) plays on until `frozen_at`
    // into the game, then freezes for a minute, its network thread reading
    // on, and draws a frame again.
    static asio::awaitable<void> freeze_a_minute(quic::Endpoint ep, Player& spectator,
                                                 std::chrono::milliseconds frozen_at, std::vector<Player*> along) {
        co_await pass(ep, spectator, frozen_at - 2s, along);
        spectator.frozen = true;
        co_await pass(ep, spectator, 60s, along);
        spectator.frozen = false;
        spectator.frame(skarvelons::test::clock_of(co_await asio::this_coro::executor));
    }

    // Brings `company` into the game at `server`; false when one of them was
    // refused.
    static asio::awaitable<bool> gather(quic::Endpoint ep, asio::ip::udp::endpoint server, Company& company);

    // One worker: a move of the clock is answered by the game's tick before
    // the test goes on.
    skarvelons::net::runtime::Runtime runtime{1};
    skarvelons::test::RunningEndpoint running;
};

asio::awaitable<bool> RemovedClient::gather(quic::Endpoint ep, asio::ip::udp::endpoint server, Company& company) {
    const auto ex = co_await asio::this_coro::executor;
    company.relay = CountingRelay::start(ex, server, asio::ip::make_address("127.0.0.60"));
    for (std::size_t i = 0; i < Company::size; ++i) {
        std::vector<Player*> along = company.along();
        company.players.push_back(std::make_unique<Player>());
        const bool in = co_await join(ep, *company.relay, *company.players.back(), false, along);
        if (!in) co_return false;
    }
    co_return true;
}

// Frozen for a minute while its network thread reads on, the client is
// removed for sending no input for 45 s; the frame that resumes it brings a
// minute of steps due, beyond the client's own limit on unacknowledged
// steps, while most of what the game sent before its close still waits to
// be read. The player is told the server's reason; when the link went down
// 20 s into the freeze, the connection's time-out that came behind 20 s of
// the game. Either way its address may join again at once.
TEST_F(RemovedClient, AFrozenClientIsToldHowTheConnectionEndedNotItsOwnLimit) {
    start();
    struct Case {
        std::string name;
        std::optional<std::chrono::milliseconds> link_down_after;
        std::string line;
        const char* from;  // its address; a removal from another is no repeat
    };
    const std::vector<Case> cases{
        {"link up", std::nullopt, no_input_line, "127.0.0.2"},
        {"link down", 20s, "server disconnected: connection timed out", "127.0.0.3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto from = asio::ip::make_address(c.from);
        std::string rejoined = "not tried";
        auto body = [&]() -> asio::awaitable<std::optional<ClientError>> {
            const auto ex = co_await asio::this_coro::executor;
            auto ep = *quic::client_endpoint(ex);
            auto relay = CountingRelay::start(ex, running.addr, from);
            Player player;
            if (co_await join(ep, *relay, player)) {
                player.frozen = true;
                const auto up_for = c.link_down_after.value_or(60s);
                co_await pass(ep, player, up_for);
                relay->slow_down(1, 0);  // nothing passes
                co_await pass(ep, player, 60s - up_for);
                player.frozen = false;
                player.frame(skarvelons::test::clock_of(ex));
            }
            player.model.reset();
            relay->close();
            // Right after, from the same address.
            auto again = CountingRelay::start(ex, running.addr, from);
            Player next;
            if (co_await join(ep, *again, next)) rejoined = next.ended ? next.ended->log_line() : "playing";
            next.model.reset();
            again->close();
            ep.close(0, "");
            co_return player.ended;
        };
        auto ended = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
        ASSERT_TRUE(ended.has_value()) << "the match goes on";
        EXPECT_EQ(ended->log_line(), c.line);
        EXPECT_EQ(rejoined, "playing");
    }
}

// Behind a link that carries less than the game sends, the client falls
// behind until the game removes it for falling 45 s behind. Through a router's
// small queue the close arrives while the client's unacknowledged steps
// are still within its limit, and the player is told the server's reason.
// Through a slower link and a deep queue the client reaches its limit
// first, the close still on its way: that stays the client's limit.
TEST_F(RemovedClient, AClientBehindASlowLinkIsToldTheServersReasonOnceItArrived) {
    start();
    struct Case {
        std::string name;
        std::size_t rate_divisor;  // of the rate the game sends at
        std::size_t queue_bytes;
        std::string line;
        const char* from;
    };
    const std::vector<Case> cases{
        {"half the rate, small queue", 2, 8192, behind_line, "127.0.0.4"},
        {"a tenth of the rate, deep queue", 10, 65536, staging_limit_line, "127.0.0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto body = [&]() -> asio::awaitable<std::optional<ClientError>> {
            const auto ex = co_await asio::this_coro::executor;
            auto ep = *quic::client_endpoint(ex);
            auto relay = CountingRelay::start(ex, running.addr, asio::ip::make_address(c.from));
            Player player;
            if (co_await join(ep, *relay, player)) {
                const std::size_t before = relay->down_bytes();
                co_await pass(ep, player, 4s);
                const std::size_t rate = (relay->down_bytes() - before) / 4;
                relay->slow_down(rate / c.rate_divisor, c.queue_bytes);
                co_await pass(ep, player, 4min);
            }
            player.model.reset();
            relay->close();
            ep.close(0, "");
            co_return player.ended;
        };
        auto ended = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
        ASSERT_TRUE(ended.has_value()) << "the match goes on";
        EXPECT_EQ(ended->log_line(), c.line);
    }
}

// Our client spectating a game in which others play, frozen for a minute
// a few seconds in, its network thread reading on: once its window is full
// the game's stream is held back, and the server removes it for falling
// behind or the connection times out, whichever comes first (with the hold
// limit as long as the idle time-out, either may; with a shorter one the
// server's close comes first). Whichever it was, the client names it, not
// its own limit on what the minute brought due; the server logs a removal
// as one; and the next join from its address is admitted at once.
struct FrozenSpectator {
    std::optional<ClientError> ended;
    std::string rejoined = "not tried";
    std::vector<std::string> server_lines;  // the game's lines of the spectator
};

TEST_F(RemovedClient, AFrozenSpectatorIsToldHowItsConnectionEndedAndMayJoinAgainAtOnce) {
    const std::string timed_out = "server disconnected: connection timed out";
    struct Case {
        std::string name;
        std::chrono::milliseconds hold;
        std::chrono::milliseconds frozen_at;  // into the game
        std::vector<std::string> lines;       // the client's, one of
        const char* from;
    };
    const std::vector<Case> cases{
        {"held back for 10 s at most", 10s, 3s, {closed_line + "removed for falling 10 s behind the game"}, "127.0.0.6"},
        {"the server's hold limit, frozen 3 s in", networked::STREAM_HOLD_LIMIT, 3s,
         {closed_line + "removed for falling 30 s behind the game", timed_out}, "127.0.0.7"},
        {"the server's hold limit, frozen 5 s in", networked::STREAM_HOLD_LIMIT, 5s,
         {closed_line + "removed for falling 30 s behind the game", timed_out}, "127.0.0.8"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        endpoint::EndpointLimits limits;
        limits.stream_hold = c.hold;
        start(limits);
        const auto from = asio::ip::make_address(c.from);
        skarvelons::test::LogCapture log;
        auto body = [&]() -> asio::awaitable<FrozenSpectator> {
            FrozenSpectator out;
            const auto ex = co_await asio::this_coro::executor;
            auto ep = *quic::client_endpoint(ex);
            Company company;
            const bool gathered = co_await gather(ep, running.addr, company);
            const std::vector<Player*> along = company.along();
            auto relay = CountingRelay::start(ex, running.addr, from);
            Player spectator;
            const bool joined = gathered && co_await join(ep, *relay, spectator, true, along);
            if (joined) co_await freeze_a_minute(ep, spectator, c.frozen_at, along);
            out.ended = spectator.ended;
            spectator.model.reset();
            relay->close();
            for (const std::string& line : log.take_lines()) {
                if (line.find("player (id = 3)") != std::string::npos) out.server_lines.push_back(line);
            }
            // Right after, from the same address.
            auto again = CountingRelay::start(ex, running.addr, from);
            Player next;
            const bool rejoined = co_await join(ep, *again, next, true, along);
            if (rejoined) out.rejoined = next.ended ? next.ended->log_line() : "spectating";
            next.model.reset();
            for (auto& p : company.players) p->model.reset();
            Player none;
            co_await pass(ep, none, 1s);
            again->close();
            company.relay->close();
            ep.close(0, "");
            co_return out;
        };
        const FrozenSpectator out = asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
        running.close();
        ASSERT_TRUE(out.ended.has_value()) << "the match goes on";
        const std::string line = out.ended->log_line();
        EXPECT_NE(std::find(c.lines.begin(), c.lines.end(), line), c.lines.end()) << line;
        EXPECT_EQ(out.rejoined, "spectating");
        // The server said what it did: a removal as the client was told it.
        std::string server_said;
        for (const std::string& l : out.server_lines) server_said += l;
        EXPECT_EQ(server_said.find("disconnected with an error"), std::string::npos) << server_said;
        if (line != timed_out) {
            EXPECT_NE(server_said.find("player (id = 3) " + line.substr(closed_line.size()) + "\n"), std::string::npos)
                << server_said;
        }
    }
}

// ---- figures, printed on request (SKARVELONS_COOL_DOWN_FIGURES=1) ----

// Our client spectating a game in which others play, frozen for a minute
// 3 to 5 s into the game, its network thread reading on, five times, each
// run from an address of its own: how the client names the end, what the
// server logged, and what the next join from its address gets.
TEST_F(RemovedClient, FiguresOfAFrozenSpectator) {
    if (std::getenv("SKARVELONS_COOL_DOWN_FIGURES") == nullptr) {
        GTEST_SKIP() << "set SKARVELONS_COOL_DOWN_FIGURES=1 to print them";
    }
    start();
    // Log lines stamped with the time on the moved clock since the run began.
    const std::shared_ptr<MovedClock> clock = MovedClock::of(runtime.executor());
    std::atomic<std::int64_t> run_start{clock->now().time_since_epoch().count()};
    skarvelons::test::LogCapture log("skarvelons=info", [&] {
        const std::chrono::nanoseconds since(clock->now().time_since_epoch().count() - run_start.load());
        return std::chrono::system_clock::time_point{} +
               std::chrono::duration_cast<std::chrono::system_clock::duration>(since);
    });
    std::string report;
    const std::vector<std::chrono::milliseconds> frozen_at{3000ms, 3500ms, 4000ms, 4500ms, 5000ms};
    for (std::size_t run = 0; run < frozen_at.size(); ++run) {
        const auto from = asio::ip::make_address(fmt::format("127.0.0.{}", 20 + run));
        auto body = [&]() -> asio::awaitable<void> {
            const auto ex = co_await asio::this_coro::executor;
            auto ep = *quic::client_endpoint(ex);
            Company company;
            const bool gathered = co_await gather(ep, running.addr, company);
            const std::vector<Player*> along = company.along();
            run_start = clock->now().time_since_epoch().count();
            auto relay = CountingRelay::start(ex, running.addr, from);
            Player spectator;
            const bool joined = gathered && co_await join(ep, *relay, spectator, true, along);
            if (joined) co_await freeze_a_minute(ep, spectator, frozen_at[run], along);
            report += fmt::format("run {}, frozen from {:.1f} s to {:.1f} s in the game: client: \"{}\"\n", run + 1,
                                  static_cast<double>(frozen_at[run].count()) / 1000.0,
                                  static_cast<double>(frozen_at[run].count()) / 1000.0 + 60.0,
                                  spectator.ended ? spectator.ended->log_line() : std::string("still in the game"));
            // Their closes reach the server before the relays go.
            spectator.model.reset();
            for (auto& p : company.players) p->model.reset();
            Player none;
            co_await pass(ep, none, 1s);
            relay->close();
            company.relay->close();
            for (const std::string& line : log.take_lines()) {
                if (line.find("127.0.0.60") != std::string::npos || line.find("left") != std::string::npos) continue;
                if (line.find("address block") != std::string::npos || line.find("player (id") != std::string::npos)
                    report += "  server: " + line.substr(line.find('T') + 1);
            }
            auto again = CountingRelay::start(ex, running.addr, from);
            Player next;
            auto rejoined = co_await try_join(ep, *again, next);
            report +=
                "  the next join from its address: " + (rejoined ? std::string("admitted") : rejoined.error()) + "\n";
            next.model.reset();
            co_await pass(ep, none, 1s);
            again->close();
            ep.close(0, "");
            (void)log.take_lines();
        };
        asio::co_spawn(runtime.executor(), body(), asio::use_future).get();
    }
    std::printf("%s", report.c_str());
}
}  // namespace removed_client_test
