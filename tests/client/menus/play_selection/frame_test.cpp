// The frame every server-choice screen shares, without a display: what a
// pass ends in (back, leave, the error window, a finished connection), and
// what leaving the screen abandons.

#include <gtest/gtest.h>

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <thread>

#include "client/menus/play_selection/common.hpp"
#include "net/runtime/runtime.hpp"
#include "support/headless_context.hpp"

namespace skarvelons::play_selection_frame_test {
namespace {

namespace c = client::menus::play_selection::common;
using client::shell::StateChange;
using Kind = client::shell::StateChange::Kind;
using namespace std::chrono_literals;

// The frame shows this text after the prefix "failed starting multiplayer: ".
asio::awaitable<c::JoinOutcome> failing_join(std::string text) { co_return std::unexpected(std::move(text)); }

// A successful outcome without a network, which the frame turns into a Push of the playing state.
asio::awaitable<c::JoinOutcome> singleplayer_join() {
    co_return net::client::Client::singleplayer(wire::PlayRequest{}, false);
}

// Waits an hour, so it ends within the test only if cancelled. The Flag's destructor sets ended
// when the coroutine frame is destroyed, so the flag reports that the job was dropped.
asio::awaitable<c::JoinOutcome> endless_join(std::shared_ptr<std::atomic<bool>> ended) {
    struct Flag {
        std::shared_ptr<std::atomic<bool>> ended;
        ~Flag() { *ended = true; }
    } flag{std::move(ended)};
    asio::steady_timer timer(co_await asio::this_coro::executor, std::chrono::hours(1));
    co_await timer.async_wait(asio::use_awaitable);
    co_return std::unexpected(std::string("never"));
}

// The pass's outcome once the connection has delivered (bounded wait).
StateChange after_delivery(c::Common& common, client::shell::GameContext& ctx) {
    // Polls for about 5 s (500 × 10 ms). It returns the first change other than Stay, or the
    // change from the pass that cleared the connection, and Stay if neither comes.
    for (int i = 0; i < 500; ++i) {
        StateChange change = c::after_pass(common, ctx, false);
        if (change.kind != Kind::Stay || !common.connection) return change;
        std::this_thread::sleep_for(10ms);
    }
    return StateChange::stay();
}

class MenuFrame : public ::testing::Test {
protected:
    // The executor handed to the context and to every join job below.
    net::runtime::Runtime runtime{1};
    // No window, display or GUI: the frame's rules alone.
    client::shell::GameContext ctx_ = test::headless_context(runtime.executor());
};

TEST_F(MenuFrame, BackLeaveAndTheErrorWindowDecideThePass) {
    struct Case {
        const char* name;
        bool back, leave, error;
        Kind want;
        bool error_after;
    };
    // Back always pops, even keeping an error shown. Leave only pops with no error; with one shown
    // it clears the error and stays.
    const std::vector<Case> cases = {
        {"nothing", false, false, false, Kind::Stay, false},
        {"back", true, false, false, Kind::Pop, false},
        {"back with an error shown", true, false, true, Kind::Pop, true},
        {"leave", false, true, false, Kind::Pop, false},
        // The key closes the window first; the screen stays.
        {"leave with an error shown", false, true, true, Kind::Stay, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        // A fresh Common per case, so no flag or error carries over.
        c::Common common;
        common.back = k.back;
        common.menu.leave = k.leave;
        if (k.error) common.error = "earlier";
        EXPECT_EQ(c::after_pass(common, ctx_, false).kind, k.want);
        EXPECT_EQ(common.error.has_value(), k.error_after);
        // after_pass always resets the leave flag, whichever way the pass ends.
        EXPECT_FALSE(common.menu.leave);
    }
}

TEST_F(MenuFrame, AFailedConnectionIsShownWithItsReasonAndAnotherMayStart) {
    c::Common common;
    common.error = "an older error";
    auto starter = common.starter();
    ASSERT_TRUE(starter);
    // starter() gives a starter only when no connection is running; here it replaces nothing, but
    // the older error is overwritten once the job delivers.
    starter->start(c::JoinTask::run(runtime.executor(), failing_join("connection timed out")));
    // While it runs, no second connection can be started.
    EXPECT_FALSE(common.starter());
    EXPECT_EQ(after_delivery(common, ctx_).kind, Kind::Stay);
    EXPECT_EQ(common.error, "failed starting multiplayer: connection timed out");
    EXPECT_FALSE(common.connection);
    EXPECT_TRUE(common.starter());
}

TEST_F(MenuFrame, AJoinedMatchIsPushedAsTheMatchPayload) {
    c::Common common;
    // A fresh Common has no connection, so starter() is not checked before use.
    common.starter()->start(c::JoinTask::run(runtime.executor(), singleplayer_join()));
    StateChange change = after_delivery(common, ctx_);
    ASSERT_EQ(change.kind, Kind::Push);
    EXPECT_EQ(change.id, client::shell::state_id::playing);
    // The payload holds the JoinedMatch the join produced; take returns it only for that type.
    auto joined = change.payload.take<net::client::JoinedMatch>();
    ASSERT_TRUE(joined);
    EXPECT_FALSE(common.error);
}

TEST_F(MenuFrame, LeavingTheScreenAbandonsTheConnectionAndForgetsTheError) {
    c::Common common;
    auto ended = std::make_shared<std::atomic<bool>>(false);
    common.starter()->start(c::JoinTask::run(runtime.executor(), endless_join(ended)));
    common.error = "shown";
    common.back = true;
    // The 2 ms sleep makes the activity time taken during the pass compare strictly greater than
    // this one.
    const auto before = common.menu.last_activity;
    // Busy work keeps the menu redrawing.
    std::this_thread::sleep_for(2ms);
    EXPECT_EQ(c::after_pass(common, ctx_, false).kind, Kind::Pop);
    EXPECT_GT(common.menu.last_activity, before);
    // disable drops the running connection, clears error and back, and must cancel the job, which
    // the Flag reports.
    c::disable(common, ctx_);
    EXPECT_FALSE(common.connection);
    EXPECT_FALSE(common.error);
    EXPECT_FALSE(common.back);
    // Waits up to about 5 s for the executor to run the cancellation.
    for (int i = 0; i < 500 && !*ended; ++i) std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(*ended) << "the dropped connection job was not cancelled";
    // Entering again shows the screen normally.
    EXPECT_EQ(c::after_pass(common, ctx_, false).kind, Kind::Stay);
}

TEST_F(MenuFrame, MenuPlayRequestCarriesTheSettingsStyle) {
    auto settings = client::settings::Config::defaults();
    settings.name = decltype(settings.name)::new_truncate("Ada");
    settings.colour = world::Colour{1, 2, 3};
    // The game id is passed through as given, spaces kept. Name and colour come from the settings,
    // spectate from the third argument, and no extension is added.
    const wire::PlayRequest r = c::play_request(settings, " ctf ", true);
    EXPECT_EQ(r.game_id, " ctf ");
    EXPECT_TRUE(r.spectate);
    EXPECT_EQ(r.style.name.view(), "Ada");
    EXPECT_EQ(r.style.colour, (world::Colour{1, 2, 3}));
    EXPECT_TRUE(r.extension.empty());
}

}  // namespace
}  // namespace skarvelons::play_selection_frame_test
