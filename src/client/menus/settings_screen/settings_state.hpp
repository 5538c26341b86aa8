#pragma once
// The settings screen as the shell's state: it borrows the shared settings
// for one operation at a time and hands them to the screen, and draws the
// ship preview after the GUI when the player colour window is open. It never
// pushes; it leaves by popping, and the shell saves the changed settings then.

#include <expected>
#include <memory>
#include <string>

#include "client/menus/settings_screen/player_preview.hpp"
#include "client/menus/settings_screen/settings.hpp"
#include "client/shell/state.hpp"

namespace skarvelons::client::menus::settings_screen {

class SettingsState final : public shell::GameState {
public:
    // Reads the settings (shared borrow) for the screen's starting values;
    // with a display, takes the ship graphics from the shell's cache, whose
    // error (a ship asset it cannot load) is the error here.
    static std::expected<std::unique_ptr<SettingsState>, std::string> try_new(shell::GameContext& ctx);

    void enable(shell::GameContext& ctx) override;
    void push(shell::GameContext& ctx, shell::Payload payload) override;
    void disable(shell::GameContext& ctx) override;
    void event(shell::GameContext& ctx, const platform::LoopEvent& event) override;
    void action(shell::GameContext& ctx, shell::ActionEvent action) override;
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

    Settings& screen() { return screen_; }

private:
    SettingsState(shell::GameContext& ctx, std::shared_ptr<render::player_gfx::PlayerGfx> gfx);

    Settings screen_;
    std::optional<player_preview::PlayerPreview> preview_;
};

}  // namespace skarvelons::client::menus::settings_screen
