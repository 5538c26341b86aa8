#pragma once
// What the server-side world rules take from the world configuration's
// events section: the values with their defaults. The configuration reader
// fills one of these; the rules read nothing else of it.

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

#include "utils/fields.hpp"
#include "world/player/ammo_count.hpp"
#include "world/powerup/powerup.hpp"

namespace skarvelons::world::event {

// How a new effect combines with a running one of the same kind.
enum class EffectReduction : std::uint8_t { Extend = 0, Stack = 1 };

// The defaults of the event rules, for these settings and for the
// configuration's events section alike.
namespace defaults {
inline constexpr float player_spawn_radius = 32.0f;
inline constexpr std::uint32_t ammo_count = 100;
inline constexpr std::uint32_t ammo_crate_supply_min = 50;
inline constexpr std::uint32_t ammo_crate_supply_max = 75;
inline constexpr float ammo_crate_period = 30.0f;
inline constexpr float powerup_period = 60.0f;
inline constexpr float item_spawn_radius = 40.0f;
inline constexpr float player_ammo_crate_spawn_separation_radius = 4.0f;
inline constexpr float player_powerup_spawn_separation_radius = 4.0f;
inline constexpr std::array<powerup::PowerupType, 6> allowed_powerups{
    powerup::PowerupType::Speed,  powerup::PowerupType::Reload,     powerup::PowerupType::Health,
    powerup::PowerupType::Damage, powerup::PowerupType::Forcefield, powerup::PowerupType::Teleportation};
inline constexpr float effect_time = 30.0f;
inline constexpr EffectReduction powerup_effect_reduction = EffectReduction::Stack;
inline constexpr float speed_mul = 1.375f;
inline constexpr float reload_mul = 1.5f;
inline constexpr float regen_mul = 2.0f;
inline constexpr float damage_mul = 1.5f;
inline constexpr float forcefield_strength = 250.0f;
inline constexpr float health_powerup_health_increase = 25.0f;
}  // namespace defaults

struct EventSettings {
    float player_spawn_radius = defaults::player_spawn_radius;
    player::ammo_count::AmmoCount ammo_count{defaults::ammo_count};
    std::uint32_t ammo_crate_supply_min = defaults::ammo_crate_supply_min;
    std::uint32_t ammo_crate_supply_max = defaults::ammo_crate_supply_max;
    float ammo_crate_period = defaults::ammo_crate_period;
    float powerup_period = defaults::powerup_period;
    float item_spawn_radius = defaults::item_spawn_radius;
    float player_ammo_crate_spawn_separation_radius = defaults::player_ammo_crate_spawn_separation_radius;
    float player_powerup_spawn_separation_radius = defaults::player_powerup_spawn_separation_radius;
    std::vector<powerup::PowerupType> allowed_powerups{defaults::allowed_powerups.begin(),
                                                       defaults::allowed_powerups.end()};
    float effect_time = defaults::effect_time;
    EffectReduction powerup_effect_reduction = defaults::powerup_effect_reduction;
    float speed_mul = defaults::speed_mul;
    float reload_mul = defaults::reload_mul;
    float regen_mul = defaults::regen_mul;
    float damage_mul = defaults::damage_mul;
    float forcefield_strength = defaults::forcefield_strength;
    float health_powerup_health_increase = defaults::health_powerup_health_increase;

    friend bool operator==(const EventSettings&, const EventSettings&) = default;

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

// The configuration's `events` section as it is read. The settings above
// mirror it for the rules; both take their defaults from `defaults`.
struct EventConfig {
    float player_spawn_radius = defaults::player_spawn_radius;
    player::ammo_count::AmmoCount ammo_count{defaults::ammo_count};
    std::pair<std::uint32_t, std::uint32_t> ammo_crate_supply_range{defaults::ammo_crate_supply_min,
                                                                    defaults::ammo_crate_supply_max};  // (min, max)
    float ammo_crate_period = defaults::ammo_crate_period;
    float powerup_period = defaults::powerup_period;
    float item_spawn_radius = defaults::item_spawn_radius;
    float player_ammo_crate_spawn_separation_radius = defaults::player_ammo_crate_spawn_separation_radius;
    float player_powerup_spawn_separation_radius = defaults::player_powerup_spawn_separation_radius;
    std::vector<powerup::PowerupType> allowed_powerups{defaults::allowed_powerups.begin(),
                                                       defaults::allowed_powerups.end()};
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

}  // namespace skarvelons::world::event

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::world::event::EffectReduction> {
    static constexpr std::string_view type_name = "EffectReduction";
    static constexpr std::array<std::string_view, 2> names{"Extend", "Stack"};
};
