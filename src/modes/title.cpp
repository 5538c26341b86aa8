/*
 * Starts the graphical client at its title screen.
 */
#include "modes/modes.hpp"

#include "client/shell/game.hpp"

namespace skarvelons::modes {

Result title() { return client::shell::Game::title(); }

}  // namespace skarvelons::modes
