#pragma once
// The `events` section: spawning, ammunition, item placement, the allowed
// power-ups and the power and duration of their effects. The record itself
// lives with the event rules that read it (world/event/config.hpp).

#include "world/event/config.hpp"
#include "world/player/ammo_count.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::rules::config::events {

using world::powerup::PowerupType;
using world::event::EffectReduction;
using world::event::EventConfig;

// Reading `ammo_count`: a float turned into rounds. inf is endless
// ammunition; NaN and values at or below 0 give 0; any other value is cut
// toward zero and capped one below endless.
world::player::ammo_count::AmmoCount ammo_count_from(double value);

}  // namespace skarvelons::rules::config::events

namespace skarvelons::utils::notation {
class Reader;
// In the configuration an ammunition count is written as a float.
bool read_notation(Reader& r, world::player::ammo_count::AmmoCount& out);
}  // namespace skarvelons::utils::notation
