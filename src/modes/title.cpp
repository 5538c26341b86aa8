#include "modes/modes.hpp"

#include "game/game.hpp"

namespace skarvelons::modes {

Result title() { return game::Game::title(); }

}  // namespace skarvelons::modes
