/*
 * Gathers a ship's full state into one record: position, velocity, heading, health, reload
 * cooldown, ammunition, the step's controls, style and an optional team. The field list marks
 * every member required except age, which is transient and so stays out of what the fields
 * describe. Defaulted equality still compares age along with everything else.
 */
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/player/ammo_count.hpp"
#include "world/player/direction.hpp"
#include "world/player/id.hpp"
#include "world/player/input_state.hpp"
#include "world/player/style.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::player {

using ammo_count::AmmoCount;
using direction::Direction;
using id::PlayerId;
using input_state::InputState;
using style::PlayerStyle;

inline constexpr float RADIUS = 0.44603103f;
// Passed to disc_touches_rect with RADIUS as its square, so the overlap test needs no multiply.
inline constexpr float RADIUS_SQUARED = 0.19894369f;
inline constexpr float FULL_HEALTH = 50.0f;

// A ship. `age` counts ship steps since the ship was last destroyed or reset
// (stopping at 255); each side keeps its own, so it never travels.
struct Player {
    Vec2 pos;
    Vec2 vel;
    Direction dir;
    // Starts full; the ship step heals only up to FULL_HEALTH and keeps any health above it.
    float health = FULL_HEALTH;
    // Lowered each ship step by the reload rate; a shot can fire only once it reaches zero or
    // below.
    float cooldown = 0.0f;
    AmmoCount ammo;
    InputState input_state;
    PlayerStyle style;
    std::optional<team::TeamId> team;
    std::uint8_t age = 0;

    friend bool operator==(const Player&, const Player&) = default;

    static constexpr std::string_view type_name = "Player";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pos", &Player::pos),
        utils::fields::required("vel", &Player::vel),
        utils::fields::required("dir", &Player::dir),
        utils::fields::required("health", &Player::health),
        utils::fields::required("cooldown", &Player::cooldown),
        utils::fields::required("ammo", &Player::ammo),
        utils::fields::required("input_state", &Player::input_state),
        utils::fields::required("style", &Player::style),
        utils::fields::required("team", &Player::team),
        utils::fields::transient("age", &Player::age),
    };
};

}  // namespace skarvelons::world::player
