/*
 * Routes every loop event to the top state in a fixed order. First it checks for exit conditions,
 * then builds and enables the state via `prepare`, checks for Ctrl+C, delivers the event, and
 * handles the window kinds. Input is then mapped to bound actions while the settings stay mutably
 * borrowed. A redraw instead runs `draw_frame`: the state draws, its requested change is applied
 * with a settings save, and the frame is presented. Stack changes reach the next state only at the
 * next event's `prepare`.
 */
#include "client/shell/window_events.hpp"

#include <algorithm>
#include <cstdlib>

#include "client/platform/keys.hpp"
#include "log/log.hpp"

namespace skarvelons::client::shell {

namespace {

constexpr std::string_view target = "skarvelons::game";

settings::MouseButton mouse_button_of(const platform::WindowEvent& event) {
    namespace mb = settings::mouse_button;
    switch (event.button) {
    case platform::MouseButton::Left: return mb::Left{};
    case platform::MouseButton::Right: return mb::Right{};
    case platform::MouseButton::Middle: return mb::Middle{};
    case platform::MouseButton::Back: return mb::Back{};
    case platform::MouseButton::Forward: return mb::Forward{};
    case platform::MouseButton::Other: break;
    }
    // `Other` carries the platform's raw button number. Every other button maps to a fixed name.
    return mb::Other{event.other_button};
}

}  // namespace

std::optional<settings::Input> input_of(const platform::WindowEvent& event) {
    using WK = platform::WindowEvent::Kind;
    // Mouse input becomes an input on both press and release, and is never treated as a repeat.
    if (event.kind == WK::MouseInput) return settings::Input::mouse(mouse_button_of(event));
    // Key repeats produce nothing, so a held key reports only one Pressed.
    if (event.kind != WK::KeyboardInput || event.repeat || !event.scancode) return std::nullopt;
    auto code = platform::key_code_from_scancode(*event.scancode);
    if (!code) return std::nullopt;
    return settings::Input::key(*code);
}

void map_actions(settings::ActionManager& manager, const platform::WindowEvent& event,
                 const std::function<void()>& toggle_fullscreen, const std::function<void(ActionEvent)>& report) {
    using WK = platform::WindowEvent::Kind;
    if (event.kind == WK::Focused) {
        // Gaining focus needs no action. Presses made while unfocused arrive as normal events.
        if (event.focused) return;
        // The releases of what is held now will never arrive.
        manager.focus_lost();
        report(ActionEvent{ActionEvent::Kind::FocusLost, {}});
        return;
    }
    auto input = input_of(event);
    if (!input) return;
    // A copy: a state's `action` may not change bindings, but the set must
    // not move under the loop either way.
    const std::set<settings::Action> actions = manager.actions_of(*input);
    // A `std::set` iterates in ascending order, so one input bound to several actions reports them
    // in that order.
    for (settings::Action action : actions) {
        const bool changed = event.pressed ? manager.pressed(action, *input) : manager.released(action, *input);
        // An action whose press or release the manager says changed nothing is not reported.
        if (!changed) continue;
        // Only the press is swallowed. A release of ToggleFullscreen is still reported to the
        // state.
        if (event.pressed && action == settings::Action::ToggleFullscreen) {
            toggle_fullscreen();
            continue;
        }
        report(ActionEvent{event.pressed ? ActionEvent::Kind::Pressed : ActionEvent::Kind::Released, action});
    }
}

void WindowEventHandler::operator()(const platform::LoopEvent& event, platform::ActiveLoop& loop) {
    using LK = platform::LoopEvent::Kind;
    using WK = platform::WindowEvent::Kind;
    // Once a build has failed or the stack is empty, every further event just asks the loop to
    // exit again.
    if (states_.empty() || failure_) {
        loop.exit();
        return;
    }
    if (auto ready = states_.prepare(ctx_); !ready) {
        failure_ = std::move(ready.error());
        loop.exit();
        return;
    }
    // Checked after `prepare`, so a Ctrl+C seen here exits before the state receives the event.
    if (ctrl_c_count_.load(std::memory_order_acquire) != 0) {
        loop.exit();
        return;
    }
    // `top` stays valid through this call because the stack only changes in `draw_frame`, which
    // returns before the mapping below.
    GameState& top = states_.top();
    top.event(ctx_, event);
    if (event.kind != LK::Window) return;
    switch (event.window.kind) {
    case WK::Resized:
        // A size of zero, for example a minimised 0×0 window, is clamped to 1×1 for the surface.
        if (ctx_.display) ctx_.display->resize(std::max<std::uint32_t>(event.window.width, 1),
                                               std::max<std::uint32_t>(event.window.height, 1));
        break;
    case WK::CloseRequested: loop.exit(); return;
    // A redraw returns early, so it is never passed to action mapping.
    case WK::RedrawRequested: draw_frame(); return;
    default: break;
    }
    auto settings = ctx_.settings->borrow_mut();
    settings::ActionManager& manager = settings->input_bindings;
    // With bindings disabled, no actions are reported and fullscreen cannot be toggled by key. The
    // state still received the raw event above.
    if (!manager.enabled) return;
    map_actions(
        manager, event.window, [this] { toggle_fullscreen(); },
        [&](ActionEvent action) { top.action(ctx_, action); });
}

void WindowEventHandler::draw_frame() {
    platform::Frame frame = ctx_.display->begin_frame();
    StateChange change = states_.top().loop_iter(ctx_, frame);
    // The save closure runs only for Push and Pop, inside `apply`, after the frame was drawn and
    // before it is presented.
    states_.apply(ctx_, std::move(change), [this] {
        auto settings = ctx_.settings->borrow_mut();
        save_(settings->serialise_if_changed());
    });
    ctx_.window->pre_present_notify();
    if (auto presented = ctx_.display->finish_frame(frame); !presented) {
        log::error(target, "cannot present the frame: {}", presented.error());
        // A frame that cannot be presented ends the process immediately, without shutting down the
        // states.
        std::abort();
    }
}

void WindowEventHandler::toggle_fullscreen() {
    if (!ctx_.window) return;
    // Any mode other than None counts as fullscreen, so both exclusive and borderless switch back
    // to windowed. Windowed switches to borderless.
    const bool fullscreen = ctx_.window->fullscreen() != platform::Fullscreen::None;
    ctx_.window->set_fullscreen(fullscreen ? platform::Fullscreen::None : platform::Fullscreen::Borderless);
    // The mode is read back and logged as reported by the window, which may differ from the mode
    // requested.
    const platform::Fullscreen now = ctx_.window->fullscreen();
    log::debug(target, "fullscreen mode = {}",
               now == platform::Fullscreen::None ? "none" : now == platform::Fullscreen::Borderless ? "borderless" : "exclusive");
}

}  // namespace skarvelons::client::shell
