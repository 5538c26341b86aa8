/*
 * Adapts the settings screen to the shell's state interface. Each callback borrows the shared
 * settings for its own call only and passes them to the screen, and loop_iter draws the ship
 * preview after the screen's pass.
 */
#include "gui/settings/settings_state.hpp"

namespace skarvelons::gui::settings {

SettingsState::SettingsState(game::GameContext& ctx)
    : screen_([&] {
          auto settings = ctx.settings->borrow();
          return Settings(*settings);
      }()) {
    // Without a display the preview stays empty, and loop_iter then skips drawing it.
    if (ctx.display) preview_.emplace(ctx.player_gfx.get(ctx.data_root));
}

void SettingsState::enable(game::GameContext& ctx) {
    if (ctx.gui) screen_.enable(*ctx.gui);
}

void SettingsState::push(game::GameContext&, game::Payload) {}

void SettingsState::disable(game::GameContext&) {}

void SettingsState::event(game::GameContext& ctx, const platform::LoopEvent& event) {
    // With no GUI or window, the event is dropped and no borrow is taken.
    if (!ctx.gui || !ctx.window) return;
    auto settings = ctx.settings->borrow_mut();
    screen_.event(*ctx.gui, *ctx.window, settings->input_bindings, event, Clock::now());
}

void SettingsState::action(game::GameContext&, game::ActionEvent action) {
    // The shell holds the settings while this runs: no borrow here.
    if (action.kind == game::ActionEvent::Kind::FocusLost) return;
    // Only Pressed counts as a press; every other kind that gets this far is passed on as a
    // release.
    screen_.action(action.kind == game::ActionEvent::Kind::Pressed, action.action);
}

game::StateChange SettingsState::loop_iter(game::GameContext& ctx, const platform::Frame& frame) {
    if (!ctx.gui) return game::StateChange::stay();
    auto settings = ctx.settings->borrow_mut();
    const Settings::Answer answer = screen_.loop_iter(*ctx.gui, *settings, frame);
    // The preview is drawn only when the screen reports an area for it in this pass, and after
    // that pass, so it uses the colour the pass may just have changed.
    if (preview_ && screen_.preview_area()) {
        if (const auto& p = screen_.pointer()) preview_->pointer = glm::vec2(p->first, p->second);
        preview_->draw(frame, *screen_.preview_area(), settings->colour.rgb,
                       ctx.gui->ombrivex().pixels_per_point());
    }
    // Pop is the only way out; every other answer keeps the screen.
    return answer == Settings::Answer::Pop ? game::StateChange::pop() : game::StateChange::stay();
}

}  // namespace skarvelons::gui::settings
