/*
 * Runs the match as a client state. Window events and bound actions become the player's input, the
 * text line, the zoom and the follow camera. Each redraw runs the model for the ticks that are
 * due, then draws the frame and picks the pointer. Follow changes pass through `refresh_follow`,
 * so the camera jumps to the new ship. `push` must come before any `loop_iter`, which aborts
 * without a model, and a failed update pops the state with its log line on that same iteration.
 */
#include "client/match/playing.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "client/match/view/sounds/sounds.hpp"
#include "log/log.hpp"
#include "net/client/client.hpp"
#include "utils/debug/debug.hpp"
#include "utils/saturating.hpp"

namespace skarvelons::client::match {

using shell::ActionEvent;
using settings::Action;
using view::hud::text_io::TextInputMode;
using view::hud::text_io::TextIo;
using world::PlayerId;

namespace {

// Logs and aborts, for states the code treats as impossible, such as a frame with no model.
[[noreturn]] void internal_error(std::string_view what) {
    log::error(TARGET, "{}", what);
    std::abort();
}

void write_vec(std::string& out, float x, float y) {
    out += '[';
    utils::debug::write_float(out, x, true);
    out += ", ";
    utils::debug::write_float(out, y, true);
    out += ']';
}

}  // namespace

// Block indices count from the grid's lower-left corner, since the grid is centred on the origin.
// With 64 blocks of size 16, x = 0 gives floor((512 + 0) / 16) = 32, and x = -520 gives floor(-8 /
// 16) = -1, which is out of bounds.
std::string cursor_position_line(world::Vec2 w, const blocks::Blocks* blocks) {
    std::string line = "Cursor: World = ";
    write_vec(line, w.x, w.y);
    if (blocks) {
        const float size = static_cast<float>(blocks->block_size);
        const float gw = static_cast<float>(blocks->grid_size.x);
        const float gh = static_cast<float>(blocks->grid_size.y);
        const auto bx = utils::saturating_cast<std::int32_t>(std::floor((gw * size * 0.5f + w.x) / size));
        const auto by = utils::saturating_cast<std::int32_t>(std::floor((gh * size * 0.5f + w.y) / size));
        line += ", Block = [" + std::to_string(bx) + ", " + std::to_string(by) + "]";
        // The sign tests come first, so the unsigned casts only see non-negative indices.
        const bool inside = bx >= 0 && by >= 0 && static_cast<std::uint32_t>(bx) < blocks->grid_size.x &&
                            static_cast<std::uint32_t>(by) < blocks->grid_size.y;
        if (!inside) line += " (out of bounds)";
    }
    return line;
}

Playing::Playing(std::unique_ptr<MatchView> view) : view_(std::move(view)) {}

void Playing::enable(shell::GameContext& ctx) {
    if (ctx.gui) {
        ctx.gui->discard_next_pass = true;
        // The pointer is the match's: crosshair or hand.
        ctx.gui->set_cursor_control(false);
    }
    float db = SILENT_DB;
    {
        auto settings = ctx.settings->borrow();
        db = view::sounds::main_volume_db(settings->sound);
    }
    view_->fade_volume(db);
    sync_text_input(ctx);
}

void Playing::push(shell::GameContext& ctx, shell::Payload payload) {
    std::optional<net::client::JoinedMatch> joined = payload.take<net::client::JoinedMatch>();
    if (!joined) internal_error("the match state was pushed without a join result");
    // Drop the previous match (and its connection) before the new one starts.
    model_.reset();
    model_.emplace(std::move(*joined));
    view_->start_match(ctx, *model_);
    // Clears the input and the leave bookkeeping so nothing carries over from the previous match.
    input_.reset_for_match();
    closed_line_at_.reset();
    leave_error_.reset();
}

void Playing::disable(shell::GameContext& ctx) {
    // Drops the connection, or the game inside this process.
    model_.reset();
    view_->fade_volume(SILENT_DB);
    if (ctx.gui) ctx.gui->set_cursor_control(true);
    if (ctx.window) {
        ctx.window->set_cursor(platform::CursorIcon::Default);
        // The menus type into their fields with text input on.
        ctx.window->set_text_input(true);
    }
    text_input_on_.reset();
}

void Playing::sync_text_input(shell::GameContext& ctx) {
    const bool want = view_->text_io().is_open();
    // An empty `text_input_on_` (as after `disable`) equals neither value, so the window is always
    // set then.
    if (text_input_on_ == want) return;
    if (ctx.window) ctx.window->set_text_input(want);
    text_input_on_ = want;
}

void Playing::event(shell::GameContext& ctx, const platform::LoopEvent& event) {
    using K = platform::WindowEvent::Kind;
    if (event.kind == platform::LoopEvent::Kind::AboutToWait) {
        // The match redraws continuously.
        if (ctx.window) ctx.window->request_redraw();
        return;
    }
    if (event.kind != platform::LoopEvent::Kind::Window) return;
    const platform::WindowEvent& w = event.window;
    // The HUD's windows read the GUI's input.
    if (ctx.gui && w.kind != K::RedrawRequested) ctx.gui->on_event(w);
    view::Camera& camera = view_->camera();
    switch (w.kind) {
    case K::Resized:
        view_->resized({static_cast<float>(w.width), static_cast<float>(w.height)});
        break;
    case K::MouseWheel: {
        // Line deltas count as zoom levels, and pixel deltas are divided by 16, so 32 pixels move
        // the target by 2. Positive y lowers the target, which gives a smaller scale, and the
        // target stays within 0..20 as in `Camera::update`.
        const float y = w.wheel_lines ? w.wheel_y : w.wheel_y / WHEEL_PIXELS_PER_LINE;
        camera.zoom_target = std::clamp(camera.zoom_target - y, 0.0f, 20.0f);
        break;
    }
    case K::CursorMoved: input_.cursor = {w.x, w.y}; break;
    // Every key and button event bumps the serial, even one that only reaches the text line.
    case K::MouseInput: ++input_serial_; break;
    case K::KeyboardInput: {
        ++input_serial_;
        TextIo& entry = view_->text_io();
        // Only presses with a scancode reach an open line; typed characters arrive as TextInput
        // events.
        if (!w.pressed || !entry.is_open() || !w.scancode) break;
        // Backspace and Return type no text of their own: they come as keys.
        std::string_view ch;
        if (*w.scancode == platform::scancode_backspace) ch = "\x08";
        else if (*w.scancode == platform::scancode_return || *w.scancode == platform::scancode_keypad_enter)
            ch = "\r";
        if (!ch.empty()) entry.type(ch);
        break;
    }
    case K::TextInput: {
        TextIo& entry = view_->text_io();
        if (entry.is_open()) entry.type(w.text);
        break;
    }
    default: break;
    }
    sync_text_input(ctx);
}

void Playing::action(shell::GameContext& ctx, ActionEvent a) {
    TextIo& entry = view_->text_io();
    // Presses reach the text line only while the HUD is shown. While a line is open, every other
    // press, every release and focus loss is dropped. With the HUD hidden, presses go straight to
    // the handler if no line is open.
    if (a.kind == ActionEvent::Kind::Pressed && view_->hud_shown()) {
        if (!entry.is_open()) {
            if (a.action == Action::ChatOpen || a.action == Action::GlobalChatOpen ||
                a.action == Action::CommandOpen) {
                const auto before = view_->smooth().follow;
                // The mode is the action's distance from ChatOpen, so ChatOpen, GlobalChatOpen and
                // CommandOpen must stay consecutive and in the order of TextInputMode's values.
                entry.open(static_cast<TextInputMode>(static_cast<int>(a.action) - static_cast<int>(Action::ChatOpen)));
                // Zoom keys are let go too, since their releases are dropped while the line is
                // open.
                view_->camera().zoom_in_held = false;
                view_->camera().zoom_out_held = false;
                refresh_follow(before);
                // The ship stops while the player types.
                input_.release_all();
            } else {
                action_text_input_closed(a);
            }
        } else if (a.action == Action::GuiLeave) {
            entry.close();
            // The PlayingLeave check in `action_text_input_closed` compares against this.
            closed_line_at_ = input_serial_;
            action_text_input_closed(a);
        }
    } else if (!entry.is_open()) {
        action_text_input_closed(a);
    }
    sync_text_input(ctx);
}

// Keeps `follow_from` on the current ship, so toggling follow off and on resumes there. When the
// followed player differs from `before`, the camera jumps to the new ship at the current tick
// phase; a followed id with no ship aborts.
void Playing::refresh_follow(std::optional<PlayerId> before) {
    world::smooth::SmoothWorld& smooth = view_->smooth();
    if (!smooth.follow) return;
    smooth.follow_from = *smooth.follow;
    if (before != smooth.follow) {
        auto it = smooth.local_players.find(*smooth.follow);
        if (it == smooth.local_players.end()) internal_error("no entry found for key: the followed player has no ship");
        view_->camera().retarget(it->second.displayed_pos(input_.tick_phase()));
    }
}

void Playing::action_text_input_closed(ActionEvent a) {
    const bool pressed = a.kind == ActionEvent::Kind::Pressed;
    const bool released = a.kind == ActionEvent::Kind::Released;
    world::smooth::SmoothWorld& smooth = view_->smooth();
    view::Camera& camera = view_->camera();
    const std::optional<PlayerId> before = smooth.follow;

    // Lets go of every held movement and zoom key.
    if (a.kind == ActionEvent::Kind::FocusLost) {
        camera.zoom_in_held = camera.zoom_out_held = false;
        refresh_follow(before);
        input_.release_all();
        return;
    }
    if (!pressed && !released) return;
    switch (a.action) {
    case Action::PlayingLeave:
        // Not when the same key press just closed the text line.
        if (pressed && closed_line_at_ != input_serial_) leave_ = true;
        break;
    case Action::PrintPos:
        if (pressed) {
            const world::Vec2 w = camera.screen_to_world(input_.cursor);
            log::info(TARGET, "{}", cursor_position_line(w, model_ ? &model_->blocks : nullptr));
        }
        break;
    case Action::ToggleHud:
        if (pressed) view_->hud_shown() = !view_->hud_shown();
        break;
    case Action::ZoomIn: camera.zoom_in_held = pressed; break;
    case Action::ZoomOut: camera.zoom_out_held = pressed; break;
    case Action::ZoomReset:
        if (pressed) camera.zoom_target = 10.0f;
        break;
    case Action::MoveLeft: input_.left = pressed; break;
    case Action::MoveRight: input_.right = pressed; break;
    case Action::MoveDown: input_.down = pressed; break;
    case Action::MoveUp: input_.up = pressed; break;
    case Action::Shoot: input_.shoot = pressed; break;
    case Action::DropFlag: input_.drop_flag = pressed; break;
    case Action::Drag:
        // Only the press that starts a drag sets the anchor; `Camera::update` then moves it to the
        // cursor each frame.
        if (pressed && !input_.dragging) input_.drag_anchor = input_.cursor;
        input_.dragging = pressed;
        break;
    case Action::FollowPlayer:
    case Action::PrevPlayer:
    case Action::NextPlayer:
        // Only a spectator chooses whom to follow; a player's camera stays
        // on the own ship.
        if (!pressed || smooth.local_players.contains(smooth.player_id)) break;
        // FollowPlayer either stops following or resumes at the first valid id at or after
        // `follow_from`. NextPlayer searches from the id after the followed one and PrevPlayer
        // before it; both do nothing while nobody is followed.
        if (a.action == Action::FollowPlayer) {
            if (smooth.follow) smooth.follow.reset();
            else smooth.follow = world::smooth::valid_id_at_or_after(smooth.local_players, smooth.follow_from);
        } else if (smooth.follow && a.action == Action::NextPlayer) {
            smooth.follow =
                world::smooth::valid_id_at_or_after(smooth.local_players, PlayerId(smooth.follow->value + 1u));
        } else if (smooth.follow) {
            smooth.follow = world::smooth::valid_id_before(smooth.local_players, *smooth.follow);
        }
        break;
    default: break;
    }
    refresh_follow(before);
}

shell::StateChange Playing::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    const float dt = input_.frame_time();
    const std::uint32_t steps = input_.count_ticks(dt);
    if (!model_) internal_error("a match frame without a model");
    const float phase = input_.tick_phase();
    auto updated = model_->update(*view_, input_, steps, phase);
    // A failed update ends the match: its line is logged and kept for the pop below. The sanity
    // check only follows a frame that succeeded.
    if (!updated) {
        log::warn(TARGET, "{}", updated.error().log_line());
        leave_ = true;
        leave_error_ = updated.error().log_line();
    } else {
        model_->sanity_check();
    }

    const world::smooth::SmoothWorld& smooth = view_->smooth();
    // Open hand when free, closed while dragging, crosshair while following; a followed id with no
    // ship aborts.
    platform::CursorIcon icon = input_.dragging ? platform::CursorIcon::Grabbing : platform::CursorIcon::Grab;
    if (smooth.follow) {
        if (!smooth.local_players.contains(*smooth.follow))
            internal_error("no entry found for key: the followed player has no ship");
        icon = platform::CursorIcon::Crosshair;
    }
    if (ctx.window) ctx.window->set_cursor(icon);
    // The frame is drawn even after a failed update, before the state pops.
    view_->render(ctx, frame, *model_, input_, dt, phase);

    if (leave_) {
        // `push` does not clear the flag, so it is cleared here for the object's next match;
        // `std::exchange` also empties the stored error.
        leave_ = false;
        if (leave_error_) return shell::StateChange::pop_with_error(*std::exchange(leave_error_, std::nullopt));
        return shell::StateChange::pop();
    }
    return shell::StateChange::stay();
}

}  // namespace skarvelons::client::match
