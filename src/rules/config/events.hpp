#pragma once
// The `events` section: spawning, ammunition, item placement, the allowed
// power-ups and the power and duration of their effects.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/fields.hpp"
#include "world/event/settings.hpp"
#include "world/player/ammo_count.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::rules::config::events {

using world::powerup::PowerupType;
namespace defaults = world::event::defaults;
using world::event::EffectReduction;

// Reading `ammo_count`: a float turned into rounds. inf is endless
// ammunition; NaN and values at or below 0 give 0; any other value is cut
// toward zero and capped one below endless.
world::player::ammo_count::AmmoCount ammo_count_from(double value);

struct EventConfig;
// The settings the world's event rules run with.
world::event::EventSettings settings_of(const EventConfig& config);

// The world-side settings (world/event/settings.hpp) mirror this record on
// purpose: the rules never see the configuration. Both take their defaults
// from world::event::defaults.
struct EventConfig {
    float player_spawn_radius = defaults::player_spawn_radius;
    world::player::ammo_count::AmmoCount ammo_count{defaults::ammo_count};
    std::pair<std::uint32_t, std::uint32_t> ammo_crate_supply_range{defaults::ammo_crate_supply_min,
                                                                    defaults::ammo_crate_supply_max};  // (min, max)
    float ammo_crate_period = defaults::ammo_crate_period;
    float powerup_period = defaults::powerup_period;
    float item_spawn_radius = defaults::item_spawn_radius;
    float player_ammo_crate_spawn_separation_radius = defaults::player_ammo_crate_spawn_separation_radius;
    float player_powerup_spawn_separation_radius = defaults::player_powerup_spawn_separation_radius;
    std::vector<PowerupType> allowed_powerups{defaults::allowed_powerups.begin(), defaults::allowed_powerups.end()};
    float effect_time = defaults::effect_time;
    EffectReduction powerup_effect_reduction = defaults::powerup_effect_reduction;
    float speed_mul = defaults::speed_mul;
    float reload_mul = defaults::reload_mul;
    float regen_mul = defaults::regen_mul;
    float damage_mul = defaults::damage_mul;
    float forcefield_strength = defaults::forcefield_strength;
    float health_powerup_health_increase = defaults::health_powerup_health_increase;

    friend bool operator==(const EventConfig&, const EventConfig&) = default;

    static constexpr std::string_view type_name = "Events";
    static constexpr auto fields = std::tuple{
        utils::fields::field("player_spawn_radius", &EventConfig::player_spawn_radius),
        utils::fields::field("ammo_count", &EventConfig::ammo_count),
        utils::fields::field("ammo_crate_supply_range", &EventConfig::ammo_crate_supply_range),
        utils::fields::field("ammo_crate_period", &EventConfig::ammo_crate_period),
        utils::fields::field("powerup_period", &EventConfig::powerup_period),
        utils::fields::field("item_spawn_radius", &EventConfig::item_spawn_radius),
        utils::fields::field("player_ammo_crate_spawn_separation_radius",
                             &EventConfig::player_ammo_crate_spawn_separation_radius),
        utils::fields::field("player_powerup_spawn_separation_radius",
                             &EventConfig::player_powerup_spawn_separation_radius),
        utils::fields::field("allowed_powerups", &EventConfig::allowed_powerups),
        utils::fields::field("effect_time", &EventConfig::effect_time),
        utils::fields::field("powerup_effect_reduction", &EventConfig::powerup_effect_reduction),
        utils::fields::field("speed_mul", &EventConfig::speed_mul),
        utils::fields::field("reload_mul", &EventConfig::reload_mul),
        utils::fields::field("regen_mul", &EventConfig::regen_mul),
        utils::fields::field("damage_mul", &EventConfig::damage_mul),
        utils::fields::field("forcefield_strength", &EventConfig::forcefield_strength),
        utils::fields::field("health_powerup_health_increase",
                             &EventConfig::health_powerup_health_increase),
    };
};

}  // namespace skarvelons::rules::config::events

namespace skarvelons::utils::notation {
class Reader;
// In the configuration an ammunition count is written as a float.
bool read_notation(Reader& r, world::player::ammo_count::AmmoCount& out);
}  // namespace skarvelons::utils::notation
