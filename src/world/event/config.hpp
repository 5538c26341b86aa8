/*
 * Holds the tunables for spawning, ammo crates, power-ups and their effects, with their defaults,
 * and a fields tuple that names each one for the generic field reader. EventChooser and the effect
 * controller run with this one record.
 */
#pragma once
// The world configuration's events section: the one record that the
// configuration reader fills and the server-side world rules run with.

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

// The configuration's `events` section with its defaults, as read and as
// the event rules run with it.
struct EventConfig {
    float player_spawn_radius = 32.0f;
    // The ammo a ship gets on each spawn and each death.
    player::ammo_count::AmmoCount ammo_count{100};
    // Both ends are inclusive; each crate pick-up adds one draw from this range.
    std::pair<std::uint32_t, std::uint32_t> ammo_crate_supply_range{50, 75};  // (min, max)
    // The chance of a crate round per step is players*DT/period, so more players mean more
    // frequent items.
    float ammo_crate_period = 30.0f;
    float powerup_period = 60.0f;
    // The half-side of the square around a random ship where items are tried.
    float item_spawn_radius = 40.0f;
    // Both radii are squared once in the EventChooser constructor. New items keep this far from
    // ships, and placed ships keep this far from items.
    float player_ammo_crate_spawn_separation_radius = 4.0f;
    float player_powerup_spawn_separation_radius = 4.0f;
    // An empty list turns power-up spawning off.
    std::vector<powerup::PowerupType> allowed_powerups{
        powerup::PowerupType::Speed,  powerup::PowerupType::Reload,     powerup::PowerupType::Health,
        powerup::PowerupType::Damage, powerup::PowerupType::Forcefield, powerup::PowerupType::Teleportation};
    // The seconds each power-up effect lasts, or adds under Extend.
    float effect_time = 30.0f;
    // Extend adds the times and keeps the newest power. Stack keeps each pick-up apart and
    // multiplies the powers while they overlap, or sums them for the forcefield.
    EffectReduction powerup_effect_reduction = EffectReduction::Stack;
    float speed_mul = 1.375f;
    float reload_mul = 1.5f;
    float regen_mul = 2.0f;
    float damage_mul = 1.5f;
    float forcefield_strength = 250.0f;
    float health_powerup_health_increase = 25.0f;

    // Compares every field, the power-up list included.
    friend bool operator==(const EventConfig&, const EventConfig&) = default;

    // The power of a power-up kind's effect (Teleportation has none).
    float power_of(powerup::PowerupType typ) const {
        switch (typ) {
            case powerup::PowerupType::Speed: return speed_mul;
            case powerup::PowerupType::Reload: return reload_mul;
            // The Health power-up's effect power is the regeneration multiplier.
            case powerup::PowerupType::Health: return regen_mul;
            case powerup::PowerupType::Damage: return damage_mul;
            case powerup::PowerupType::Forcefield: return forcefield_strength;
            // Teleportation and any other kind get 0.
            default: return 0.0f;
        }
    }

    static constexpr std::string_view type_name = "Events";
    // The names here are the configuration keys, so renaming one changes what the reader accepts.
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
    // Names are indexed by the enum value, so Extend=0 and Stack=1 must stay in this order.
    static constexpr std::array<std::string_view, 2> names{"Extend", "Stack"};
};
