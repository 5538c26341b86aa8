#pragma once
// How bullets fly, are bent away by forcefields, run out, and hit ships and
// blocks. The same on server and client, and in the client's prediction.

#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "blocks/blocks.hpp"
#include "world/bullet/bullet.hpp"
#include "world/bullet/manager.hpp"
#include "world/player/collision.hpp"
#include "world/player/player.hpp"
#include "world/world.hpp"

namespace skarvelons::world::bullet {

inline constexpr float RADIUS = 0.125f;
inline constexpr float RADIUS_SQUARED = 0.015625f;
inline constexpr float LIFETIME = 6.0f;
// (ship radius + bullet radius) squared: a ship hit is strictly closer.
inline constexpr float SHIP_HIT_DISTANCE_SQUARED = 0.32607645f;
inline constexpr float FORCEFIELD_REACH_SQUARED = 16.0f;

// A ship whose forcefield runs, as the bullets of one step see it.
struct ActiveForcefield {
    std::optional<team::TeamId> team;
    player::PlayerId player;
    Vec2 pos;
    float power = 0.0f;
};

// One step of length dt (drag, forcefield push, motion, age). False once the
// bullet has lived more than 6 s: the caller removes it.
bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, float dt);
// The same with only the forcefields at these positions of the list
// (ascending), which must include every one within reach of the bullet.
bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, std::span<const std::uint32_t> near,
            float dt);

// The forcefields of one step by place, so that with many of them a bullet
// looks only at those that can reach it.
class ForcefieldIndex {
public:
    explicit ForcefieldIndex(std::span<const ActiveForcefield> forcefields);
    // Positions in the list of the forcefields that may reach p, ascending;
    // false when every forcefield must be looked at.
    bool near(Vec2 p, std::span<const std::uint32_t>& out) const;

private:
    std::vector<std::uint64_t> keys_;        // cells, ascending
    std::vector<std::uint32_t> positions_;  // beside each cell, ascending within it
    bool usable_ = false;
};

// Whether the bullet hits the ship: strictly within reach, not the ship's own
// bullet, and not spared as a bullet of the ship's team.
inline bool hits_ship(const Bullet& b, const player::Player& ship, player::PlayerId id, bool friendly_fire) {
    if (!((b.pos - ship.pos).length_squared() < SHIP_HIT_DISTANCE_SQUARED)) return false;
    if (b.player_owner.has_value() && *b.player_owner == id) return false;
    return !ship.team.has_value() || !b.team_owner.has_value() || *ship.team != *b.team_owner || friendly_fire;
}

// Whether the bullet touches a solid block.
bool hits_blocks(const Bullet& b, const blocks::Blocks& blocks);
bool hits_blocks(const Bullet& b, const player::collision::GridView& grid);

}  // namespace skarvelons::world::bullet

namespace skarvelons::world::bullet::manager {

// Takes out the bullets that hit this ship, in their order.
std::vector<Bullet> collide_player(Manager& bullets, const player::Player& ship, player::PlayerId id,
                                   bool friendly_fire);

// Takes out the bullets that touch a solid block, in their order.
std::vector<Bullet> collide_blocks(Manager& bullets, const blocks::Blocks& blocks);

}  // namespace skarvelons::world::bullet::manager

namespace skarvelons::world {

// One entry per ship whose forcefield runs, in ascending id order. An effect
// entry without its player (data from a peer that breaks the world's rule)
// is skipped.
std::vector<bullet::ActiveForcefield> get_forcefields(const World& world);

}  // namespace skarvelons::world
