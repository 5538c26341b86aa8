#pragma once
// The running effects of the ships: lookup, the per-step countdown and
// removal of a player.

#include <cstddef>

#include "world/player/id.hpp"
#include "world/powerup/active_effects.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::world::powerup::active_effects {

// The player's five slots, or null when it has none.
inline const EffectSlots* find(const ActiveEffects& e, player::id::PlayerId id) {
    auto it = e.effects.find(id);
    return it == e.effects.end() ? nullptr : &it->second;
}

// The slot of one effect.
inline const EffectInfo& slot(const EffectSlots& slots, Effect effect) {
    return slots[static_cast<std::size_t>(effect)];
}

// A slot counts only while its time is strictly above 0.
inline bool running(const EffectInfo& slot) { return slot.time > 0.0f; }

// The power of an effect if it runs for the player, else `otherwise`.
inline float power_or(const EffectSlots* slots, Effect effect, float otherwise) {
    if (slots == nullptr) return otherwise;
    const EffectInfo& s = slot(*slots, effect);
    return running(s) ? s.power : otherwise;
}

// Counts every slot down by one world step (1/240 s, whatever the caller's
// step) and drops the entries none of whose slots still runs.
void update(ActiveEffects& effects);

// Drops the player's entry, if any.
void remove_player(ActiveEffects& effects, player::id::PlayerId id);

}  // namespace skarvelons::world::powerup::active_effects

namespace skarvelons::world::powerup {

// The effect slot that a power-up kind fills; Teleportation has none.
inline bool effect_of(PowerupType typ, active_effects::Effect& out) {
    if (typ == PowerupType::Teleportation) return false;
    out = static_cast<active_effects::Effect>(static_cast<std::uint8_t>(typ));
    return true;
}

}  // namespace skarvelons::world::powerup
