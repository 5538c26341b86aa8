// The match state without a window: how bound actions, window events and
// the text line change the player's input, the camera and the followed
// ship, and how a frame ends the match.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <memory>
#include <string>
#include <vector>

#include "client/match/playing.hpp"
#include "client/settings/config.hpp"
#include "net/client/client.hpp"
#include "support/headless_context.hpp"
#include "support/headless_view.hpp"
#include "support/scripted_stream.hpp"
#include "support/world_builder.hpp"

namespace skarvelons::client::match::playing_state_test {
namespace {

namespace msg = wire::message;
using client::shell::ActionEvent;
using client::settings::Action;
using test::pid;
using view::hud::text_io::TextInputMode;

// Records what the state asks of its view; the model's parts are headless.
class RecordingView final : public MatchView {
public:
    // The headless model parts that the accessors below hand to the state, so tests read its
    // camera, smooth world and sounds directly.
    test::HeadlessView headless;
    view::hud::text_io::TextIo entry;
    bool hud = true;
    // Counts of start_match and render calls, and the decibel value of every fade in order, kept
    // for the tests to inspect.
    int starts = 0;
    int renders = 0;
    std::vector<float> volumes;

    // Each new match closes and clears the text line, shows the HUD again and restarts the
    // headless parts on the model's world and own id.
    void start_match(client::shell::GameContext&, const model::Model& m) override {
        ++starts;
        entry.reset();
        headless.start(m.world, m.id);
        hud = true;
    }
    // Draws nothing and only counts calls, so a test can see that a frame was rendered.
    void render(client::shell::GameContext&, const client::platform::Frame&, model::Model&, MatchInput&, float, float) override {
        ++renders;
    }
    void resized(world::Vec2 size) override { headless.cam.window_size = size; }
    void fade_volume(float db) override { volumes.push_back(db); }
    view::hud::text_io::TextIo& text_io() override { return entry; }
    bool& hud_shown() override { return hud; }
    world::smooth::SmoothWorld& smooth() override { return headless.smooth_world; }
    view::Camera& camera() override { return headless.cam; }
    world::smooth::Sounds& sounds() override { return headless.sound; }
    model::Decorations& decorations() override { return headless.decor; }
    model::TextPanel& text_panel() override { return entry; }
};

// Ships stand on y = 0, 10 units apart from x = -30 in the order given: ids {3, 7, 9} sit at -30,
// -20 and -10 in a 100 by 100 world.
world::World world_with_ships(std::vector<std::uint32_t> ids) {
    world::World w = test::world_of_size(100.0f, 100.0f);
    float x = -30.0f;
    for (auto id : ids) {
        w.players[pid(id)] = test::ship_at({x, 0.0f});
        x += 10.0f;
    }
    return w;
}

struct PlayingFixture {
    asio::io_context io;
    // Declared after io because members are built in declaration order and ctx takes io's
    // executor.
    client::shell::GameContext ctx = test::headless_context(io.get_executor());
    std::shared_ptr<test_support::StreamState> stream = std::make_shared<test_support::StreamState>();
    // Borrowed from the view that state owns, so it is valid only while state lives.
    RecordingView* view = nullptr;
    std::unique_ptr<Playing> state;

    // Joined as `own` to a world of ships with `ids` (a spectator when own
    // is not among them).
    explicit PlayingFixture(std::vector<std::uint32_t> ids = {1}, std::uint32_t own = 1) {
        auto v = std::make_unique<RecordingView>();
        // The pointer is taken before the unique_ptr moves into Playing, which owns the view from
        // then on.
        view = v.get();
        state = std::make_unique<Playing>(std::move(v));
        msg::world_message::InitWorld init;
        init.id = pid(own);
        init.world = world_with_ships(std::move(ids));
        init.block_size = utils::NonZeroU32::must(1);
        // The scripted stream shares stream with the fixture, so a test can later set what the
        // connection returns, as with receive_error.
        auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)},
                                                 std::make_unique<test_support::ScriptedStream>(stream), false);
        EXPECT_TRUE(joined.has_value());
        // The joined client is pushed as the state's payload before enable.
        state->push(ctx, client::shell::Payload::of(std::move(*joined)));
        state->enable(ctx);
    }

    void press(Action a) { state->action(ctx, {ActionEvent::Kind::Pressed, a}); }
    void release(Action a) { state->action(ctx, {ActionEvent::Kind::Released, a}); }
    void window_event(client::platform::WindowEvent w) {
        client::platform::LoopEvent e;
        e.kind = client::platform::LoopEvent::Kind::Window;
        e.window = std::move(w);
        state->event(ctx, e);
    }
    // A key as the shell delivers it: the event, then its bound actions.
    void key(std::uint32_t scancode, std::vector<Action> bound = {}) {
        client::platform::WindowEvent w;
        w.kind = client::platform::WindowEvent::Kind::KeyboardInput;
        w.scancode = scancode;
        w.pressed = true;
        window_event(w);
        for (Action a : bound) press(a);
    }
    void text(std::string t) {
        client::platform::WindowEvent w;
        w.kind = client::platform::WindowEvent::Kind::TextInput;
        w.text = std::move(t);
        window_event(w);
    }
    void wheel(float y, bool lines) {
        client::platform::WindowEvent w;
        w.kind = client::platform::WindowEvent::Kind::MouseWheel;
        w.wheel_y = y;
        w.wheel_lines = lines;
        window_event(w);
    }
    // Both accessors return references into the live state and view, so tests see later changes
    // through them.
    MatchInput& input() { return state->input(); }
    world::smooth::SmoothWorld& smooth() { return view->headless.smooth_world; }
};

constexpr std::uint32_t key_t = 23, key_a = 4;

TEST(PlayingState, OpeningChatStopsTheShipAndTheLineIsSentOnReturn) {
    PlayingFixture f;
    // Left, shooting and zoom-in are held before the chat opens, so opening it must clear all
    // three.
    f.press(Action::MoveLeft);
    f.press(Action::Shoot);
    f.press(Action::ZoomIn);
    EXPECT_TRUE(f.input().left);
    EXPECT_TRUE(f.input().shoot);

    f.key(key_t, {Action::ChatOpen});
    EXPECT_EQ(f.view->entry.mode, TextInputMode::TeamChat);
    EXPECT_FALSE(f.input().left);
    EXPECT_FALSE(f.input().shoot);
    EXPECT_FALSE(f.view->headless.cam.zoom_in_held);
    // Keys bound to actions type while the line is open; their actions and
    // the releases of keys held before do nothing.
    f.key(key_a, {Action::MoveLeft});
    f.text("a");
    f.release(Action::MoveLeft);
    // ChatOpen pressed again while the line is open neither closes it nor adds text; the following
    // " hi " still lands in the line.
    f.press(Action::ChatOpen);
    f.text(" hi ");
    EXPECT_FALSE(f.input().left);
    EXPECT_EQ(f.view->entry.line, "a hi ");
    // Backspace removes the trailing space of "a hi ", so the line sent on return is "a hi".
    f.key(client::platform::scancode_backspace);
    f.key(client::platform::scancode_return);
    EXPECT_EQ(f.view->entry.mode, TextInputMode::Closed);
    ASSERT_EQ(f.view->entry.pending_inputs.size(), 1u);
    // std::get throws if the pending input is not a Chat, which fails the test.
    const auto& sent = std::get<msg::text_input::Chat>(f.view->entry.pending_inputs[0]);
    EXPECT_EQ(sent.kind, msg::ChatKind::Team);
    EXPECT_EQ(sent.text.as_str(), "a hi");
    // Closed again, the bindings move the ship.
    f.press(Action::MoveUp);
    EXPECT_TRUE(f.input().up);
}

TEST(PlayingState, EscapeClosesAnOpenLineWithoutLeavingAndLeavesWhenNothingIsOpen) {
    PlayingFixture f;
    f.press(Action::CommandOpen);
    f.text("/he");
    // Escape is bound to GuiLeave and PlayingLeave alike.
    f.key(client::platform::scancode_escape, {Action::GuiLeave, Action::PlayingLeave});
    // The first escape only closes the command line, and its text stays as typed.
    EXPECT_EQ(f.view->entry.mode, TextInputMode::Closed);
    EXPECT_EQ(f.view->entry.line, "/he");
    EXPECT_FALSE(f.state->leaving());
    client::platform::Frame frame{64, 64};
    // A frame taken while not leaving keeps the state on the stack.
    EXPECT_EQ(f.state->loop_iter(f.ctx, frame).kind, client::shell::StateChange::Kind::Stay);

    f.key(client::platform::scancode_escape, {Action::GuiLeave, Action::PlayingLeave});
    // With nothing open, the second escape marks the state as leaving; the next frame pops it and
    // clears the flag.
    EXPECT_TRUE(f.state->leaving());
    EXPECT_EQ(f.state->loop_iter(f.ctx, frame).kind, client::shell::StateChange::Kind::Pop);
    EXPECT_FALSE(f.state->leaving());
}

TEST(PlayingState, WithTheHudHiddenTheChatKeysOpenNothing) {
    PlayingFixture f;
    f.press(Action::ToggleHud);
    // ToggleHud flips the view's flag, here from shown to hidden.
    EXPECT_FALSE(f.view->hud);
    for (Action a : {Action::ChatOpen, Action::GlobalChatOpen, Action::CommandOpen}) {
        f.press(a);
        EXPECT_EQ(f.view->entry.mode, TextInputMode::Closed);
    }
    f.press(Action::ToggleHud);
    // Once the HUD is shown again, the chat keys open the line as usual.
    f.press(Action::GlobalChatOpen);
    EXPECT_EQ(f.view->entry.mode, TextInputMode::GlobalChat);
}

TEST(PlayingState, LosingFocusReleasesEveryHeldInputAndBothZoomKeys) {
    PlayingFixture f;
    // Both zoom keys are held together, along with every movement and action input.
    for (Action a : {Action::MoveLeft, Action::MoveRight, Action::MoveDown, Action::MoveUp, Action::Shoot,
                     Action::DropFlag, Action::Drag, Action::ZoomIn, Action::ZoomOut})
        f.press(a);
    MatchInput& in = f.input();
    EXPECT_TRUE(in.left && in.right && in.down && in.up && in.shoot && in.drop_flag && in.dragging);
    // The action carried with FocusLost is GuiLeave, yet the state must not start leaving.
    f.state->action(f.ctx, {ActionEvent::Kind::FocusLost, Action::GuiLeave});
    EXPECT_FALSE(in.left || in.right || in.down || in.up || in.shoot || in.drop_flag || in.dragging);
    EXPECT_FALSE(f.view->headless.cam.zoom_in_held || f.view->headless.cam.zoom_out_held);
    EXPECT_FALSE(f.state->leaving());
}

TEST(PlayingState, WheelAndZoomResetKeepTheZoomTargetWithinItsRange) {
    struct Step {
        float y;
        bool lines;
        float target;
    };
    PlayingFixture f;
    // Starting from a target of 10, each wheel line moves it by 1 and every 16 pixels by 1, and
    // positive y lowers it: 3 lines give 7, -32 pixels give 9, 50 lines would reach -41 and stop
    // at 0, -400 pixels would reach 25 and stop at 20, and a further -1 line stays at 20.
    const std::vector<Step> steps = {
        {3.0f, true, 7.0f}, {-32.0f, false, 9.0f}, {50.0f, true, 0.0f}, {-400.0f, false, 20.0f}, {-1.0f, true, 20.0f},
    };
    for (const Step& s : steps) {
        f.wheel(s.y, s.lines);
        EXPECT_FLOAT_EQ(f.view->headless.cam.zoom_target, s.target) << s.y;
    }
    f.press(Action::ZoomReset);
    // ZoomReset puts the target back at 10, inside the [0, 20] range that the wheel is held to.
    EXPECT_FLOAT_EQ(f.view->headless.cam.zoom_target, 10.0f);
}

TEST(PlayingState, ASpectatorStepsThroughThePlayersWithWrapAndResumesAtTheLastFollowed) {
    // Own id 1 is not among the ships, so the player is a spectator and follows nobody at first.
    PlayingFixture f({3, 7, 9}, 1);
    auto& smooth = f.smooth();
    ASSERT_FALSE(smooth.follow);
    struct Step {
        Action action;
        std::optional<std::uint32_t> follow;
    };
    // From nothing followed, FollowPlayer starts at the last followed id (0).
    const std::vector<Step> steps = {
        {Action::FollowPlayer, 3}, {Action::PrevPlayer, 9}, {Action::NextPlayer, 3}, {Action::PrevPlayer, 9},
        {Action::FollowPlayer, std::nullopt}, {Action::NextPlayer, std::nullopt}, {Action::FollowPlayer, 9},
    };
    for (const Step& s : steps) {
        const world::Vec2 centre_before = f.view->headless.cam.centre;
        const world::Vec2 target_before = f.view->headless.cam.target_pos;
        const auto before = smooth.follow;
        f.press(s.action);
        ASSERT_EQ(smooth.follow.has_value(), s.follow.has_value()) << static_cast<int>(s.action);
        if (!s.follow) continue;
        EXPECT_EQ(smooth.follow->value, *s.follow);
        // follow_from records the last followed id, and that id is where following resumes.
        EXPECT_EQ(smooth.follow_from.value, *s.follow);
        // A change of ship moves the camera by the change of tracked point.
        if (before != smooth.follow) {
            EXPECT_TRUE(f.view->headless.cam.jumped);
            // The new target is the new ship's smoothed position at the current tick phase.
            EXPECT_EQ(f.view->headless.cam.target_pos, smooth.local_players.at(*smooth.follow).displayed_pos(
                                                           f.input().tick_phase()));
            // The centre moves by as much as the target, so the camera keeps the same lag behind
            // its target across the jump.
            EXPECT_FLOAT_EQ(f.view->headless.cam.centre.x - centre_before.x,
                            f.view->headless.cam.target_pos.x - target_before.x);
        }
    }
    // Ship 9 leaves: FollowPlayer resumes at the first id after it, wrapping.
    f.press(Action::FollowPlayer);
    smooth.local_players.erase(pid(9));
    f.press(Action::FollowPlayer);
    ASSERT_TRUE(smooth.follow);
    EXPECT_EQ(smooth.follow->value, 3u);
}

TEST(PlayingState, APlayerCannotChooseWhomToFollow) {
    // Own id 1 has a ship, so the player follows it from the start.
    PlayingFixture f({1, 2}, 1);
    auto& smooth = f.smooth();
    ASSERT_EQ(smooth.follow, pid(1));
    for (Action a : {Action::FollowPlayer, Action::NextPlayer, Action::PrevPlayer}) {
        f.press(a);
        EXPECT_EQ(smooth.follow, pid(1));
    }
}

TEST(PlayingState, AnEndedConnectionStillDrawsItsFrameAndPopsOnTheSameCall) {
    PlayingFixture f;
    // Every later receive on the scripted stream fails with a disconnection.
    f.stream->receive_error = wire::MsError::disconnected("bye");
    client::platform::Frame frame{64, 64};
    // The frame is still rendered once, and the same loop_iter call returns Pop; leaving() stays
    // false because the player did not ask to leave.
    EXPECT_EQ(f.state->loop_iter(f.ctx, frame).kind, client::shell::StateChange::Kind::Pop);
    EXPECT_EQ(f.view->renders, 1);
    EXPECT_FALSE(f.state->leaving());
    // Popped: the model (and the stream with it) goes, the match fades out.
    f.state->disable(f.ctx);
    EXPECT_FALSE(f.state->model());
    EXPECT_EQ(f.view->volumes.back(), SILENT_DB);
}

TEST(PlayingState, ANewMatchStartsFromNothingHeldWithItsFirstTickDue) {
    PlayingFixture f;
    // Held input and an open chat line from the old match must not carry over into the new one.
    f.press(Action::MoveLeft);
    f.press(Action::ChatOpen);
    f.state->disable(f.ctx);
    msg::world_message::InitWorld init;
    init.id = pid(4);
    init.world = world_with_ships({4});
    init.block_size = utils::NonZeroU32::must(1);
    auto joined = net::client::Client::build(msg::WorldMessage{std::move(init)},
                                             std::make_unique<test_support::ScriptedStream>(f.stream), false);
    ASSERT_TRUE(joined);
    f.state->push(f.ctx, client::shell::Payload::of(std::move(*joined)));
    // A second start_match shows that the pushed payload began a new match in the same state.
    EXPECT_EQ(f.view->starts, 2);
    EXPECT_EQ(f.view->entry.mode, TextInputMode::Closed);
    EXPECT_FALSE(f.input().left);
    EXPECT_EQ(f.input().tick_timer, 0.0f);
    // With the tick timer at zero, even a tiny dt makes one tick due at once.
    EXPECT_EQ(f.input().count_ticks(0.0001f), 1u);
    EXPECT_EQ(f.state->model()->id, pid(4));
}

TEST(PlayingState, VolumeAndCursorLinesFromTheSettingsAndTheCamera) {
    // Shown again, the match fades to the main volume of the sound settings
    // as they are then.
    PlayingFixture f;
    struct Volume {
        bool mute;
        float amplitude;
        float db;
    };
    // The expected values match 20·log10(amplitude) held to [-60, 0]: amplitude 1 gives 0 dB, 2 is
    // held at 0, 0.1 gives -20, and 0.0001 would give -80 and stops at -60, as do 0 and a negative
    // amplitude; mute gives -60 whatever the amplitude.
    for (const Volume& v : std::vector<Volume>{{true, 1.0f, -60.0f},
                                               {false, 1.0f, 0.0f},
                                               {false, 2.0f, 0.0f},
                                               {false, 0.0f, -60.0f},
                                               {false, 0.1f, -20.0f},
                                               {false, 0.0001f, -60.0f},
                                               {false, -1.0f, -60.0f}}) {
        {
            // The borrow lasts only inside these braces, so it ends before enable reads the
            // settings again.
            auto settings = f.ctx.settings->borrow_mut();
            settings->sound.mute = v.mute;
            settings->sound.amplitude = v.amplitude;
        }
        // disable followed by enable makes the state read the sound settings again and fade to the
        // resulting volume.
        f.state->disable(f.ctx);
        f.state->enable(f.ctx);
        ASSERT_FALSE(f.view->volumes.empty());
        EXPECT_NEAR(f.view->volumes.back(), v.db, 1e-4f) << v.mute << " " << v.amplitude;
    }

    // 4 by 2 blocks of size 8, centred on the origin.
    const blocks::Blocks blocks = test::empty_grid(4, 2, 8);  // x in [-16, 16], y in [-8, 8]
    struct Line {
        world::Vec2 w;
        const blocks::Blocks* blocks;
        std::string text;
    };
    // The block is floor((x + 16) / 8) and floor((y + 8) / 8): x 1.5 gives 2 and y -2 gives 0; x
    // -16.5 gives -1; y 8 gives 2, past the last row 1; x 1e30 saturates at the largest int.
    // Without blocks only the world position is printed.
    for (const Line& l : std::vector<Line>{
             {{1.5f, -2.0f}, nullptr, "Cursor: World = [1.5, -2.0]"},
             {{1.5f, -2.0f}, &blocks, "Cursor: World = [1.5, -2.0], Block = [2, 0]"},
             {{-16.5f, 7.0f}, &blocks, "Cursor: World = [-16.5, 7.0], Block = [-1, 1] (out of bounds)"},
             {{0.0f, 8.0f}, &blocks, "Cursor: World = [0.0, 8.0], Block = [2, 2] (out of bounds)"},
             {{1e30f, 0.0f}, &blocks, "Cursor: World = [1e30, 0.0], Block = [2147483647, 1] (out of bounds)"},
         })
        EXPECT_EQ(cursor_position_line(l.w, l.blocks), l.text);
}

}  // namespace
}  // namespace skarvelons::client::match::playing_state_test
