#pragma once
// The scoring events that one world step's deaths give.

#include <vector>

#include "rules/scoring/controller.hpp"
#include "world/changes.hpp"
#include "world/world.hpp"

namespace skarvelons::rules::scoring {

// For each death in order: a Kill event for its killer when it has one, then
// a Death event for the victim; each with the team of that player's ship, or
// none when the ship is gone. A bullet whose owner left has no killer, so a
// player that took over the owner's id is never credited with it.
std::vector<ScoringEvent> death_events(const world::changes::ServerChanges& changes, const world::World& world);

}  // namespace skarvelons::rules::scoring
