#pragma once
// The title screen: the bottom of the stack in the title form; it leads to
// play selection, settings and the about screen, and leaving it ends the
// client.

#include "client/menus/menu_state.hpp"

namespace skarvelons::client::menus::title {

class Title final : public MenuState {
public:
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;
};

}  // namespace skarvelons::client::menus::title
