#pragma once
// The title screen: the bottom of the stack in the title form; it leads to
// play selection, settings and the about screen, and leaving it ends the
// client.

#include "gui/menu_state.hpp"

namespace skarvelons::gui::title {

class Title final : public MenuState {
public:
    game::StateChange loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;
};

}  // namespace skarvelons::gui::title
