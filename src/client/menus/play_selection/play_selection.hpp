#pragma once
// The play selection: one of the four server-choice screens, or a
// singleplayer game that this screen starts itself.

#include "client/menus/menu_state.hpp"

namespace skarvelons::client::menus::play_selection {

class PlaySelection final : public MenuState {
public:
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;
};

}  // namespace skarvelons::client::menus::play_selection
