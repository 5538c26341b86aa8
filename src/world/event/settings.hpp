#pragma once
// What the server-side world rules take from the world configuration's
// events section: the values with their defaults. The configuration reader
// fills one of these; the rules read nothing else of it.

#include <cstdint>
#include <vector>

#include "world/player/ammo_count.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::world::event {

// How a power-up combines with a running one of the same kind.
enum class EffectReduction : std::uint8_t { Extend = 0, Stack = 1 };

struct EventSettings {
    float player_spawn_radius = 32.0f;
    player::ammo_count::AmmoCount ammo_count{100};
    std::uint32_t ammo_crate_supply_min = 50;
    std::uint32_t ammo_crate_supply_max = 75;
    float ammo_crate_period = 30.0f;
    float powerup_period = 60.0f;
    float item_spawn_radius = 40.0f;
    float player_ammo_crate_spawn_separation_radius = 4.0f;
    float player_powerup_spawn_separation_radius = 4.0f;
    std::vector<powerup::PowerupType> allowed_powerups{
        powerup::PowerupType::Speed,  powerup::PowerupType::Reload,     powerup::PowerupType::Health,
        powerup::PowerupType::Damage, powerup::PowerupType::Forcefield, powerup::PowerupType::Teleportation};
    float effect_time = 30.0f;
    EffectReduction powerup_effect_reduction = EffectReduction::Stack;
    float speed_mul = 1.375f;
    float reload_mul = 1.5f;
    float regen_mul = 2.0f;
    float damage_mul = 1.5f;
    float forcefield_strength = 250.0f;
    float health_powerup_health_increase = 25.0f;

    // The power of a power-up kind's effect (Teleportation has none).
    float power_of(powerup::PowerupType typ) const {
        switch (typ) {
            case powerup::PowerupType::Speed: return speed_mul;
            case powerup::PowerupType::Reload: return reload_mul;
            case powerup::PowerupType::Health: return regen_mul;
            case powerup::PowerupType::Damage: return damage_mul;
            case powerup::PowerupType::Forcefield: return forcefield_strength;
            default: return 0.0f;
        }
    }
};

}  // namespace skarvelons::world::event
