/*
 * Ticks every player's effect slots down by DT and drops a player once none of its slots is above
 * 0; remove_player erases one player's entry outright.
 */
#include "world/powerup/effects.hpp"

#include <iterator>

#include "world/time_step.hpp"

namespace skarvelons::world::powerup::active_effects {

void update(ActiveEffects& effects) {
    for (auto it = effects.effects.begin(); it != effects.effects.end();) {
        bool any = false;
        for (EffectInfo& slot : it->second) {
            slot.time -= DT;
            any = any || slot.time > 0.0f;
        }
        // erase returns the following entry, which is where the loop resumes.
        it = any ? std::next(it) : effects.effects.erase(it);
    }
}

void remove_player(ActiveEffects& effects, player::id::PlayerId id) { effects.effects.erase(id); }

}  // namespace skarvelons::world::powerup::active_effects
