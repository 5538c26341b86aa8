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
#include "world/player/ammo_count.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::net::server::config::events {

using world::powerup::PowerupType;

// How a new effect combines with a running one of the same kind.
enum class EffectReduction : std::uint8_t { Extend = 0, Stack = 1 };

// Reading `ammo_count`: a float turned into rounds. inf is endless
// ammunition; NaN and values at or below 0 give 0; any other value is cut
// toward zero and capped one below endless.
world::player::ammo_count::AmmoCount ammo_count_from(double value);

struct EventConfig {
    float player_spawn_radius = 32.0f;
    world::player::ammo_count::AmmoCount ammo_count{100};
    std::pair<std::uint32_t, std::uint32_t> ammo_crate_supply_range{50, 75};  // (min, max)
    float ammo_crate_period = 30.0f;
    float powerup_period = 60.0f;
    float item_spawn_radius = 40.0f;
    float player_ammo_crate_spawn_separation_radius = 4.0f;
    float player_powerup_spawn_separation_radius = 4.0f;
    std::vector<PowerupType> allowed_powerups{PowerupType::Speed,  PowerupType::Reload,
                                              PowerupType::Health, PowerupType::Damage,
                                              PowerupType::Forcefield, PowerupType::Teleportation};
    float effect_time = 30.0f;
    EffectReduction powerup_effect_reduction = EffectReduction::Stack;
    float speed_mul = 1.375f;
    float reload_mul = 1.5f;
    float regen_mul = 2.0f;
    float damage_mul = 1.5f;
    float forcefield_strength = 250.0f;
    float health_powerup_health_increase = 25.0f;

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

}  // namespace skarvelons::net::server::config::events

namespace skarvelons::utils::notation {
class Reader;
// In the configuration an ammunition count is written as a float.
bool read_notation(Reader& r, world::player::ammo_count::AmmoCount& out);
}  // namespace skarvelons::utils::notation

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::net::server::config::events::EffectReduction> {
    static constexpr std::string_view type_name = "EffectReduction";
    static constexpr std::array<std::string_view, 2> names{"Extend", "Stack"};
};
