#pragma once
// The play selection: one of the four server-choice screens, or a
// singleplayer game that this screen starts itself.

#include "gui/menu_state.hpp"

namespace skarvelons::gui::play_selection {

class PlaySelection final : public MenuState {
public:
    game::StateChange loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;
};

}  // namespace skarvelons::gui::play_selection
