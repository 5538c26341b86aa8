#include "rules/config/events.hpp"

#include <algorithm>
#include <cmath>

#include "utils/notation/reader.hpp"

namespace skarvelons::rules::config::events {

world::player::ammo_count::AmmoCount ammo_count_from(double value) {
    using world::player::ammo_count::AmmoCount;
    if (value == INFINITY) return AmmoCount::infinite();
    if (!(value > 0.0)) return AmmoCount(0);
    constexpr double cap = AmmoCount::INFINITE - 1;
    return AmmoCount(static_cast<std::uint32_t>(std::min(std::trunc(value), cap)));
}

world::event::EventSettings settings_of(const EventConfig& e) {
    world::event::EventSettings s;
    s.player_spawn_radius = e.player_spawn_radius;
    s.ammo_count = e.ammo_count;
    s.ammo_crate_supply_min = e.ammo_crate_supply_range.first;
    s.ammo_crate_supply_max = e.ammo_crate_supply_range.second;
    s.ammo_crate_period = e.ammo_crate_period;
    s.powerup_period = e.powerup_period;
    s.item_spawn_radius = e.item_spawn_radius;
    s.player_ammo_crate_spawn_separation_radius = e.player_ammo_crate_spawn_separation_radius;
    s.player_powerup_spawn_separation_radius = e.player_powerup_spawn_separation_radius;
    s.allowed_powerups = e.allowed_powerups;
    s.effect_time = e.effect_time;
    s.powerup_effect_reduction = e.powerup_effect_reduction;
    s.speed_mul = e.speed_mul;
    s.reload_mul = e.reload_mul;
    s.regen_mul = e.regen_mul;
    s.damage_mul = e.damage_mul;
    s.forcefield_strength = e.forcefield_strength;
    s.health_powerup_health_increase = e.health_powerup_health_increase;
    return s;
}

}  // namespace skarvelons::rules::config::events

namespace skarvelons::utils::notation {

bool read_notation(Reader& r, world::player::ammo_count::AmmoCount& out) {
    double value = 0.0;
    if (!r.read(value)) return false;
    out = rules::config::events::ammo_count_from(value);
    return true;
}

}  // namespace skarvelons::utils::notation
