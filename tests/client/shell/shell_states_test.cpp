// The state machinery of the client without a display: the manager's stack
// rules, the window event handler's order of work, and the mapping of keys
// and buttons to actions.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "client/shell/state.hpp"
#include "client/shell/state_manager.hpp"
#include "client/shell/window_events.hpp"
#include "support/headless_context.hpp"

namespace skarvelons::client::shell::shell_states_test {
namespace {

using settings::Action;

// Physical keys as the window layer numbers them (USB usage ids).
constexpr std::uint32_t SDL_SCANCODE_UNKNOWN = 0, SDL_SCANCODE_A = 4, SDL_SCANCODE_D = 7, SDL_SCANCODE_W = 26,
                        SDL_SCANCODE_ESCAPE = 41, SDL_SCANCODE_F5 = 62, SDL_SCANCODE_F11 = 68,
                        SDL_SCANCODE_RIGHT = 79;

using Log = std::vector<std::string>;

// Records every call it gets as "<name>.<operation>".
class RecordingState final : public GameState {
public:
    // The log is held by reference, so the fixture that owns the Log must outlive every state its
    // factory builds.
    RecordingState(std::string name, Log& log) : name_(std::move(name)), log_(log) {}
    void enable(GameContext&) override { log_.push_back(name_ + ".enable"); }
    // The entry shows "(text)" when the payload holds a string. A payload of another type shows
    // "(?)", because a take of the wrong type leaves it non-empty, as the last payload test
    // expects. An empty payload adds nothing.
    void push(GameContext&, Payload payload) override {
        auto text = payload.take<std::string>();
        log_.push_back(name_ + ".push" + (text ? "(" + *text + ")" : payload.empty() ? "" : "(?)"));
    }
    void disable(GameContext&) override { log_.push_back(name_ + ".disable"); }
    // Only close requests are told apart, so a test can see whether a close reached the state;
    // every other loop event is logged as plain ".event".
    void event(GameContext&, const client::platform::LoopEvent& e) override {
        if (e.kind == client::platform::LoopEvent::Kind::Window &&
            e.window.kind == client::platform::WindowEvent::Kind::CloseRequested)
            log_.push_back(name_ + ".event(close)");
        else
            log_.push_back(name_ + ".event");
    }
    // Each action is both kept for later comparison and logged, so its order against enable,
    // disable and event calls stays visible.
    void action(GameContext&, ActionEvent a) override {
        actions.push_back(a);
        log_.push_back(name_ + ".action");
    }
    // The state never asks for a change itself, so the stack moves only through the apply calls
    // the tests make.
    StateChange loop_iter(GameContext&, const client::platform::Frame&) override { return StateChange::stay(); }

    // Public so a test can read it after reaching the state through ShellStatesFixture::state.
    std::vector<ActionEvent> actions;

private:
    std::string name_;
    Log& log_;
};

// io is declared before ctx, so it is constructed first and its executor exists when the headless
// context is made.
struct ShellStatesFixture {
    asio::io_context io;
    Log log;
    // Counts factory calls, so a test can tell a reused state from a rebuilt one.
    int built = 0;
    GameContext ctx = test::headless_context(io.get_executor());

    // Each state is named by its numeric id, and "build <id>" is logged before that state's own
    // entries, so the log shows when construction happens relative to push and enable.
    StateFactory factory() {
        return [this](StateId id, GameContext&) {
            ++built;
            log.push_back("build " + std::to_string(id));
            return std::make_unique<RecordingState>(std::to_string(id), log);
        };
    }
    // The cast relies on built(id) returning a state made by this fixture's factory, so it is only
    // usable for ids that have already been built.
    RecordingState& state(StateManager& m, StateId id) { return *static_cast<RecordingState*>(m.built(id)); }
    // Returns the log and leaves it empty, so each check sees only the entries since the previous
    // take.
    Log take() { return std::exchange(log, {}); }
};

client::platform::LoopEvent loop_event(client::platform::LoopEvent::Kind kind) {
    client::platform::LoopEvent e;
    e.kind = kind;
    return e;
}

client::platform::LoopEvent window_event(const client::platform::WindowEvent& w) {
    client::platform::LoopEvent e;
    e.kind = client::platform::LoopEvent::Kind::Window;
    e.window = w;
    return e;
}

client::platform::WindowEvent window_kind(client::platform::WindowEvent::Kind kind) {
    client::platform::WindowEvent w;
    w.kind = kind;
    return w;
}

client::platform::WindowEvent focus(bool gained) {
    client::platform::WindowEvent w = window_kind(client::platform::WindowEvent::Kind::Focused);
    w.focused = gained;
    return w;
}

// A nullopt scancode stands for a key with no physical code; repeat defaults to a first press.
client::platform::WindowEvent key(std::optional<std::uint32_t> scancode, bool pressed, bool repeat = false) {
    client::platform::WindowEvent w = window_kind(client::platform::WindowEvent::Kind::KeyboardInput);
    w.scancode = scancode;
    w.pressed = pressed;
    w.repeat = repeat;
    return w;
}

// other carries the button number and matters only for MouseButton::Other.
client::platform::WindowEvent mouse(client::platform::MouseButton button, bool pressed, std::uint16_t other = 0) {
    client::platform::WindowEvent w = window_kind(client::platform::WindowEvent::Kind::MouseInput);
    w.button = button;
    w.pressed = pressed;
    w.other_button = other;
    return w;
}

// The manager starts with a pending first state; the first loop event of any kind completes the
// start, and only then delivers the event.
TEST(ShellStates, FirstEventBuildsPushesAndEnablesTheFirstStateBeforeDeliveringIt) {
    ShellStatesFixture f;
    // Constructing the manager builds nothing; the log stays empty until the handler runs.
    StateManager m(state_id::title, Payload{}, f.factory());
    std::atomic<std::uint8_t> ctrl_c{0};
    int saves = 0;
    // The last argument counts saves; no change is applied in this test, so it must never run.
    WindowEventHandler handler(f.ctx, m, ctrl_c, [&](auto) { ++saves; });
    client::platform::ActiveLoop loop;
    handler(loop_event(client::platform::LoopEvent::Kind::NewEvents), loop);
    handler(loop_event(client::platform::LoopEvent::Kind::AboutToWait), loop);
    // NewEvents and AboutToWait both reach the state, while build, push and enable happen only
    // once.
    EXPECT_EQ(f.take(), (Log{"build 0", "0.push", "0.enable", "0.event", "0.event"}));
    EXPECT_FALSE(loop.exiting());
    EXPECT_EQ(saves, 0);

    // A play form starts in the match with its payload.
    ShellStatesFixture g;
    StateManager match(state_id::playing, Payload::of(std::string("joined")), g.factory());
    // prepare completes the pending start without any event, and the start payload reaches push,
    // shown as "6.push(joined)".
    match.prepare(g.ctx);
    EXPECT_EQ(g.take(), (Log{"build 6", "6.push(joined)", "6.enable"}));
}

TEST(ShellStates, ObjectsAreKeptAcrossPopsAndUncoveredStatesAreOnlyEnabled) {
    ShellStatesFixture f;
    StateManager m(state_id::title, Payload{}, f.factory());
    int saves = 0;
    auto save = [&] { ++saves; };
    m.prepare(f.ctx);
    // Each apply disables the current top at once and calls the save callback once, which is why
    // six applies give six saves. The new top is built, pushed and enabled only by the next
    // prepare.
    m.apply(f.ctx, StateChange::push(state_id::play_selection), save);
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::push(state_id::online, Payload::of(std::string("list"))), save);
    m.prepare(f.ctx);
    // Keeps the object so it can be compared after online has been popped and pushed again.
    GameState* online = m.built(state_id::online);
    // Popping online uncovers play_selection, which is only enabled again, with no push, as the
    // log shows.
    m.apply(f.ctx, StateChange::pop(), save);
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::pop(), save);
    m.prepare(f.ctx);
    // play_selection is already built, so pushing it again calls push and enable without a build;
    // built stays at 3 (title, play_selection, online).
    m.apply(f.ctx, StateChange::push(state_id::play_selection), save);
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::push(state_id::online), save);
    m.prepare(f.ctx);
    // The same object comes back, so popping a state keeps it rather than destroying it.
    EXPECT_EQ(m.built(state_id::online), online);
    EXPECT_EQ(f.built, 3);
    EXPECT_EQ(saves, 6);
    EXPECT_EQ(f.take(), (Log{"build 0", "0.push", "0.enable",                           //
                             "0.disable", "build 1", "1.push", "1.enable",              //
                             "1.disable", "build 2", "2.push(list)", "2.enable",        //
                             "2.disable", "1.enable",                                   // uncovered: no push
                             "1.disable", "0.enable",                                   //
                             "0.disable", "1.push", "1.enable",                         //
                             "1.disable", "2.push", "2.enable"}));
    EXPECT_EQ(m.stack(), (std::vector<StateId>{0, 1, 2}));
}

// A state that ends with an error (a match the connection ended) ends the
// client with it only when nothing lies beneath: from the menus the error was
// shown and the menus go on.
TEST(ShellStates, APopWithAnErrorIsTheClientsErrorOnlyWhenItEmptiesTheStack) {
    ShellStatesFixture f;
    StateManager m(state_id::title, Payload{}, f.factory());
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::push(state_id::playing, Payload::of(std::string("joined"))), [] {});
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::pop_with_error("server disconnected"), [] {});
    m.prepare(f.ctx);
    EXPECT_EQ(m.stack(), (std::vector<StateId>{state_id::title}));
    EXPECT_FALSE(m.exit_error().has_value());
    // empty() is checked directly after apply with no prepare, so a pop leaves the stack at once.
    m.apply(f.ctx, StateChange::pop(), [] {});
    EXPECT_TRUE(m.empty());
    EXPECT_FALSE(m.exit_error().has_value());

    ShellStatesFixture g;
    StateManager match(state_id::playing, Payload::of(std::string("joined")), g.factory());
    match.prepare(g.ctx);
    // With nothing beneath, the pop empties the stack and the text becomes the manager's
    // exit_error unchanged.
    match.apply(g.ctx, StateChange::pop_with_error("server error and disconnection: x"), [] {});
    EXPECT_TRUE(match.empty());
    EXPECT_EQ(match.exit_error(), std::optional<std::string>("server error and disconnection: x"));
}

TEST(ShellStates, PushingAStateAlreadyOnTheStackOrNoStateIsRefused) {
    ShellStatesFixture f;
    StateManager m(state_id::title, Payload{}, f.factory());
    int saves = 0;
    m.prepare(f.ctx);
    m.apply(f.ctx, StateChange::push(state_id::about), [&] { ++saves; });
    m.prepare(f.ctx);
    f.take();
    // The ids cover the bottom of the stack, the current top, and two ids the test treats as
    // naming no state. Each is refused without disabling the top or calling save, so saves stays
    // at 1 from the accepted push of about.
    for (StateId id : {state_id::title, state_id::about, StateId{9}, StateId{255}}) {
        SCOPED_TRACE(int(id));
        m.apply(f.ctx, StateChange::push(id, Payload::of(std::string("x"))), [&] { ++saves; });
        m.prepare(f.ctx);
        // about has id 8, so the stack is still title then about.
        EXPECT_EQ(m.stack(), (std::vector<StateId>{0, 8}));
        EXPECT_EQ(f.take(), Log{});  // neither disabled nor enabled again
    }
    EXPECT_EQ(saves, 1);
}

TEST(ShellStates, ShutDownDisablesOnlyAnEnabledTop) {
    struct Case {
        const char* name;
        std::vector<StateChange::Kind> changes;  // applied after the first state is enabled
        Log want;
    };
    const std::vector<Case> cases = {
        {"enabled top", {}, {"0.disable"}},
        // Pushed, then the loop ended before the next event: never built.
        {"pending push", {StateChange::Kind::Push}, {"0.disable"}},
        // Popped to an empty stack: nothing left to disable.
        {"empty stack", {StateChange::Kind::Pop}, {"0.disable"}},
    };
    // A fresh fixture per case, so no case sees another's states or log.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ShellStatesFixture f;
        StateManager m(state_id::title, Payload{}, f.factory());
        m.prepare(f.ctx);
        f.take();
        // The changes are applied without prepare. In the push case, about stays pending, which is
        // why it is never built in any case.
        for (auto kind : c.changes) {
            m.apply(f.ctx, kind == StateChange::Kind::Push ? StateChange::push(state_id::about) : StateChange::pop(),
                    [] {});
        }
        // Calling shut_down twice checks that the second call logs nothing. In every case the only
        // disable is title's: from shut_down in the first case, and from apply in the other two.
        m.shut_down(f.ctx);
        m.shut_down(f.ctx);
        EXPECT_EQ(f.take(), c.want);
        EXPECT_EQ(m.built(state_id::about), nullptr);
    }
}

TEST(ShellStates, TheHandlerEndsTheLoopOnCtrlCCloseAndAnEmptyStack) {
    using LK = client::platform::LoopEvent::Kind;
    using WK = client::platform::WindowEvent::Kind;
    ShellStatesFixture f;
    StateManager m(state_id::title, Payload{}, f.factory());
    std::atomic<std::uint8_t> ctrl_c{0};
    // ctrl_c is read on each handler call, so the test can set it between calls.
    WindowEventHandler handler(f.ctx, m, ctrl_c, [](auto) {});

    // Ctrl+C: the pending start completes, the event goes to nobody.
    ctrl_c = 1;
    // A fresh loop per step, so each exiting() reflects only that one handler call.
    client::platform::ActiveLoop first;
    // With ctrl_c set, the pending start is still completed, but the User event is delivered to no
    // state.
    handler(loop_event(LK::User), first);
    EXPECT_TRUE(first.exiting());
    EXPECT_EQ(f.take(), (Log{"build 0", "0.push", "0.enable"}));

    // A close request reaches the state, then the loop ends.
    ctrl_c = 0;
    client::platform::ActiveLoop second;
    // The close request is delivered first, and only then is the loop told to exit.
    handler(window_event(window_kind(WK::CloseRequested)), second);
    EXPECT_TRUE(second.exiting());
    EXPECT_EQ(f.take(), (Log{"0.event(close)"}));

    // The last state popped itself: the next event ends the loop.
    m.apply(f.ctx, StateChange::pop(), [] {});
    f.take();
    client::platform::ActiveLoop third;
    // On an empty stack the handler ends the loop and logs nothing.
    handler(loop_event(LK::AboutToWait), third);
    EXPECT_TRUE(third.exiting());
    EXPECT_EQ(f.take(), Log{});
}

TEST(ShellStates, AStateThatCannotBeBuiltEndsTheLoopAndTheHandlerDoesNothingMore) {
    using LK = platform::LoopEvent::Kind;
    // A match whose view cannot be built: the title is left as it was.
    ShellStatesFixture f;
    StateFactory base = f.factory();
    // Wraps the fixture factory so that only playing fails, with the error text as the result.
    StateManager m(state_id::title, Payload{}, [&](StateId id, GameContext& ctx) -> StateResult {
        if (id == state_id::playing) return std::unexpected("cannot load texture /d/textures/bullet.png: broken");
        return base(id, ctx);
    });
    std::atomic<std::uint8_t> ctrl_c{0};
    WindowEventHandler handler(f.ctx, m, ctrl_c, [](auto) {});
    platform::ActiveLoop first;
    handler(loop_event(LK::NewEvents), first);
    EXPECT_FALSE(first.exiting());
    EXPECT_FALSE(handler.failure());
    // The push disables title at once, giving the "0.disable" entry; building playing waits for
    // the next event.
    m.apply(f.ctx, StateChange::push(state_id::playing, Payload::of(std::string("joined"))), [] {});
    EXPECT_EQ(f.take(), (Log{"build 0", "0.push", "0.enable", "0.event", "0.disable"}));

    platform::ActiveLoop second;
    // The failed build ends the loop, and failure() carries the factory's text.
    handler(loop_event(LK::NewEvents), second);
    EXPECT_TRUE(second.exiting());
    EXPECT_EQ(handler.failure(), "cannot load texture /d/textures/bullet.png: broken");
    // Winding down: no second attempt, no event delivered to anyone.
    platform::ActiveLoop third;
    // After the failure, LoopExiting triggers no second build and is delivered to nobody.
    handler(loop_event(LK::LoopExiting), third);
    EXPECT_TRUE(third.exiting());
    EXPECT_EQ(f.take(), Log{});
    // The shut-down finds nothing enabled to disable; the payload goes with
    // the manager.
    m.shut_down(f.ctx);
    EXPECT_EQ(f.take(), Log{});
    EXPECT_EQ(m.built(state_id::playing), nullptr);
}

ActionEvent pressed(client::settings::Action a) { return {ActionEvent::Kind::Pressed, a}; }
ActionEvent released(client::settings::Action a) { return {ActionEvent::Kind::Released, a}; }

// map_actions is run on bare window events with the default bindings, outside any handler or
// state.
TEST(ShellStates, KeysAndButtonsBecomeTheirBoundActions) {
    struct Case {
        const char* name;
        std::vector<client::platform::WindowEvent> events;
        std::vector<ActionEvent> want;
        // Counts calls to the first callback of map_actions, which the F11 case expects instead of
        // Pressed events.
        int toggles = 0;
    };
    // A FocusLost event carries no action.
    const ActionEvent focus_lost{ActionEvent::Kind::FocusLost, {}};
    const std::vector<Case> cases = {
        {"F11 twice: toggled on press, releases reported",
         {key(SDL_SCANCODE_F11, true), key(SDL_SCANCODE_F11, false), key(SDL_SCANCODE_F11, true),
          key(SDL_SCANCODE_F11, false)},
         {released(client::settings::Action::ToggleFullscreen), released(client::settings::Action::ToggleFullscreen)},
         2},
        {"A: both of its actions in order",
         {key(SDL_SCANCODE_A, true), key(SDL_SCANCODE_A, false)},
         {pressed(client::settings::Action::MoveLeft), pressed(client::settings::Action::PrevPlayer), released(client::settings::Action::MoveLeft),
          released(client::settings::Action::PrevPlayer)}},
        {"Escape: GuiLeave then PlayingLeave",
         {key(SDL_SCANCODE_ESCAPE, true)},
         {pressed(client::settings::Action::GuiLeave), pressed(client::settings::Action::PlayingLeave)}},
        {"two keys of one action: released with the last",
         {key(SDL_SCANCODE_D, true), key(SDL_SCANCODE_RIGHT, true), key(SDL_SCANCODE_D, false),
          key(SDL_SCANCODE_RIGHT, false)},
         {pressed(client::settings::Action::MoveRight), pressed(client::settings::Action::NextPlayer), pressed(client::settings::Action::MoveRight),
          pressed(client::settings::Action::NextPlayer), released(client::settings::Action::MoveRight), released(client::settings::Action::NextPlayer)}},
        {"held key: repeats are no input",
         {key(SDL_SCANCODE_W, true), key(SDL_SCANCODE_W, true, true), key(SDL_SCANCODE_W, true, true),
          key(SDL_SCANCODE_W, false)},
         {pressed(client::settings::Action::MoveUp), released(client::settings::Action::MoveUp)}},
        {"unbound and unnamed keys",
         {key(SDL_SCANCODE_F5, true), key(SDL_SCANCODE_F5, false), key(SDL_SCANCODE_UNKNOWN, true),
          key(std::nullopt, true)},
         {}},
        {"mouse buttons",
         {mouse(client::platform::MouseButton::Left, true), mouse(client::platform::MouseButton::Right, true),
          mouse(client::platform::MouseButton::Other, true, 8), mouse(client::platform::MouseButton::Left, false)},
         {pressed(client::settings::Action::Shoot), pressed(client::settings::Action::Drag), pressed(client::settings::Action::PrintPos), released(client::settings::Action::Shoot),
          released(client::settings::Action::Drag)}},
        {"focus loss releases what was held",
         {key(SDL_SCANCODE_W, true),
          focus(true),
          focus(false),
          key(SDL_SCANCODE_W, false), key(SDL_SCANCODE_W, true)},
         {pressed(client::settings::Action::MoveUp), focus_lost, released(client::settings::Action::MoveUp), pressed(client::settings::Action::MoveUp)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh ActionManager per case, so keys held in one case are not carried into the next.
        auto manager = settings::ActionManager::from(settings::default_bindings());
        std::vector<ActionEvent> got;
        int toggles = 0;
        for (const auto& e : c.events)
            map_actions(manager, e, [&] { ++toggles; }, [&](ActionEvent a) { got.push_back(a); });
        EXPECT_EQ(got, c.want);
        EXPECT_EQ(toggles, c.toggles);
    }
}

TEST(ShellStates, TheHandlerMapsActionsOnlyWhileTheBindingsAreEnabled) {
    ShellStatesFixture f;
    // The manager starts in settings, id 7 as the log shows.
    StateManager m(state_id::settings, Payload{}, f.factory());
    std::atomic<std::uint8_t> ctrl_c{0};
    WindowEventHandler handler(f.ctx, m, ctrl_c, [](auto) {});
    client::platform::ActiveLoop loop;
    // Wraps each window event in a LoopEvent of kind Window.
    auto send = [&](client::platform::WindowEvent e) { handler(window_event(e), loop); };

    // Waiting for a new binding: Escape reaches only the state's `event`,
    // and so does a focus loss.
    f.ctx.settings->borrow_mut()->input_bindings.enabled = false;
    send(key(SDL_SCANCODE_ESCAPE, true));
    send(focus(false));
    EXPECT_EQ(f.take(), (Log{"build 7", "7.push", "7.enable", "7.event", "7.event"}));

    f.ctx.settings->borrow_mut()->input_bindings.enabled = true;
    // Once bindings are enabled again, this Escape release is reported as both Released actions,
    // even though its press was made while bindings were disabled.
    send(key(SDL_SCANCODE_ESCAPE, false));
    send(key(SDL_SCANCODE_ESCAPE, true));
    EXPECT_EQ(f.state(m, state_id::settings).actions,
              (std::vector<ActionEvent>{released(client::settings::Action::GuiLeave), released(client::settings::Action::PlayingLeave),
                                        pressed(client::settings::Action::GuiLeave), pressed(client::settings::Action::PlayingLeave)}));
    EXPECT_FALSE(loop.exiting());
}

TEST(ShellStates, PayloadsAreTakenOnlyAsTheirOwnType) {
    // Holds a move-only value, so take must move it out.
    Payload p = Payload::of(std::make_unique<int>(7));
    // A take of the wrong type returns nothing and leaves the value in place.
    EXPECT_FALSE(p.take<std::string>().has_value());
    EXPECT_FALSE(p.empty());
    auto value = p.take<std::unique_ptr<int>>();
    ASSERT_TRUE(value.has_value());
    EXPECT_EQ(**value, 7);
    // A successful take empties the payload.
    EXPECT_TRUE(p.empty());
}

TEST(ShellStatesDeathTest, ConflictingSettingsBorrowsEndTheClientNamingBothPlaces) {
    // A cell built from the default settings, used only for its borrow rules.
    SettingsCell cell(settings::Config::defaults());
    // A shared borrow while a mutable one is held must abort, and the message must give the place
    // of both borrows.
    EXPECT_DEATH(
        {
            auto held = cell.borrow_mut();
            auto again = cell.borrow();
        },
        "shared cell already mutably borrowed: at .*shell_states_test.cpp:[0-9]+, last borrow taken at "
        ".*shell_states_test.cpp");
    // A mutable borrow while a shared one is held must abort as well.
    EXPECT_DEATH(
        {
            auto reading = cell.borrow();
            auto writing = cell.borrow_mut();
        },
        "shared cell already borrowed");
    {
        auto a = cell.borrow();
        auto b = cell.borrow();  // shared borrows coexist
        EXPECT_TRUE(cell.borrowed());
    }
    // borrowed() turns false once every guard has gone out of scope.
    EXPECT_FALSE(cell.borrowed());
}

}  // namespace
}  // namespace skarvelons::client::shell::shell_states_test
