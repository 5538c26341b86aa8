/*
 * Connects the shell's state calls to the settings screen. Each entry point borrows the shared
 * settings only for its own call: mutably for events and passes, and shared once when the screen
 * is built. After a pass that reserved a preview area, it draws the ship preview over the GUI,
 * using the last pointer position and the current player colour. States are built through try_new,
 * which fails only when a display exists and the ship graphics cannot be loaded.
 */
#include "client/menus/settings_screen/settings_state.hpp"

namespace skarvelons::client::menus::settings_screen {

// Without a display, gfx stays null, so the state has no preview and loop_iter never draws one.
std::expected<std::unique_ptr<SettingsState>, std::string> SettingsState::try_new(shell::GameContext& ctx) {
    std::shared_ptr<render::player_gfx::PlayerGfx> gfx;
    if (ctx.display) {
        auto got = ctx.player_gfx.get(ctx.data_root);
        if (!got) return std::unexpected(got.error());
        gfx = std::move(*got);
    }
    // std::make_unique cannot reach the private constructor, so the state is built with new.
    return std::unique_ptr<SettingsState>(new SettingsState(ctx, std::move(gfx)));
}

SettingsState::SettingsState(shell::GameContext& ctx, std::shared_ptr<render::player_gfx::PlayerGfx> gfx)
    : screen_([&] {
          auto settings = ctx.settings->borrow();
          return Settings(*settings);
      }()) {
    if (gfx) preview_.emplace(std::move(gfx));
}

void SettingsState::enable(shell::GameContext& ctx) {
    if (ctx.gui) screen_.enable(*ctx.gui);
}

void SettingsState::push(shell::GameContext&, shell::Payload) {}

void SettingsState::disable(shell::GameContext&) {}

void SettingsState::event(shell::GameContext& ctx, const platform::LoopEvent& event) {
    // Without a GUI or window the event is dropped, so a capture that is waiting cannot end from
    // it.
    if (!ctx.gui || !ctx.window) return;
    auto settings = ctx.settings->borrow_mut();
    screen_.event(*ctx.gui, *ctx.window, settings->input_bindings, event, gui::Clock::now());
}

void SettingsState::action(shell::GameContext&, shell::ActionEvent action) {
    // The shell holds the settings while this runs: no borrow here.
    if (action.kind == shell::ActionEvent::Kind::FocusLost) return;
    screen_.action(action.kind == shell::ActionEvent::Kind::Pressed, action.action);
}

shell::StateChange SettingsState::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    if (!ctx.gui) return shell::StateChange::stay();
    auto settings = ctx.settings->borrow_mut();
    const Settings::Answer answer = screen_.loop_iter(*ctx.gui, *settings, frame);
    // The preview is drawn after the screen's pass so it lands on top of the GUI, and only in a
    // pass where the player colour window reserved an area.
    if (preview_ && screen_.preview_area()) {
        // With no pointer known, the preview keeps the position it had before.
        if (const auto& p = screen_.pointer()) preview_->pointer = glm::vec2(p->first, p->second);
        preview_->draw(frame, *screen_.preview_area(), settings->colour.rgb,
                       ctx.gui->backend().pixels_per_point());
    }
    return answer == Settings::Answer::Pop ? shell::StateChange::pop() : shell::StateChange::stay();
}

}  // namespace skarvelons::client::menus::settings_screen
