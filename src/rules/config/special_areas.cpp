/*
 * Picks the default colour of an effect zone from the effect it gives.
 */
#include "rules/config/special_areas.hpp"

namespace skarvelons::rules::config::special_areas {

const world::ColourAlpha& EffectZoneDefaultColours::of(Effect effect) const {
    switch (effect) {
        case Effect::Speed: return speed;
        case Effect::Reload: return reload;
        case Effect::Regeneration: return regen;
        case Effect::Damage: return damage;
        case Effect::Forcefield: break;
    }
    // Forcefield, and any value outside the listed cases, leaves the switch and gets `forcefield`.
    return forcefield;
}

}  // namespace skarvelons::rules::config::special_areas
