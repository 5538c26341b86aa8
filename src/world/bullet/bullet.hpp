/*
 * The record of one flying bullet, with its field list for the generic encoding and debug
 * routines.
 */
#pragma once

#include <optional>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/player/id.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::bullet {

struct Bullet {
    // fly4 and move4 read pos, vel, dir, damage and time as two runs of four floats, and the
    // owners as 16 bytes after time; static asserts there hold this layout.
    Vec2 pos;
    Vec2 vel;
    Vec2 dir;  // unit vector of the firing direction after spread
    float damage = 0.0f;
    float time = 0.0f;  // seconds since firing
    // With no owner, no forcefield spares the bullet for its shooter.
    std::optional<player::id::PlayerId> player_owner;
    std::optional<team::TeamId> team_owner;  // the shooter's team when fired

    friend bool operator==(const Bullet&, const Bullet&) = default;

    static constexpr std::string_view type_name = "Bullet";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pos", &Bullet::pos),
        utils::fields::required("vel", &Bullet::vel),
        utils::fields::required("dir", &Bullet::dir),
        utils::fields::required("damage", &Bullet::damage),
        utils::fields::required("time", &Bullet::time),
        utils::fields::required("player_owner", &Bullet::player_owner),
        utils::fields::required("team_owner", &Bullet::team_owner),
    };
};

}  // namespace skarvelons::world::bullet
