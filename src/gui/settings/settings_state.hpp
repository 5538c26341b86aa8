#pragma once
// The settings screen as the shell's state: it borrows the shared settings
// for one operation at a time and hands them to the screen, and draws the
// ship preview after the GUI when the player colour window is open. It never
// pushes; it leaves by popping, and the shell saves the changed settings then.

#include "game/state.hpp"
#include "gui/settings/player_preview.hpp"
#include "gui/settings/settings.hpp"

namespace skarvelons::gui::settings {

class SettingsState final : public game::GameState {
public:
    // Reads the settings (shared borrow) for the screen's starting values;
    // with a display, takes the ship graphics from the shell's cache.
    explicit SettingsState(game::GameContext& ctx);

    void enable(game::GameContext& ctx) override;
    void push(game::GameContext& ctx, game::Payload payload) override;
    void disable(game::GameContext& ctx) override;
    void event(game::GameContext& ctx, const platform::LoopEvent& event) override;
    void action(game::GameContext& ctx, game::ActionEvent action) override;
    game::StateChange loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;

    Settings& screen() { return screen_; }

private:
    Settings screen_;
    std::optional<player_preview::PlayerPreview> preview_;
};

}  // namespace skarvelons::gui::settings
