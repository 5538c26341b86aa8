#pragma once
// One ship as the player sees it: predicted ahead of the client's copy of the
// server's world, with the offsets that fade out each correction, its
// looping-sound track and its forcefield animation.

#include <limits>
#include <memory>
#include <optional>

#include "blocks/blocks.hpp"
#include "utils/rng.hpp"
#include "world/bullet/bullet.hpp"
#include "world/smooth/sounds.hpp"
#include "world/world.hpp"

namespace skarvelons::world::smooth::local_player {

// The client's own random source for looks (never the world's generator).
using VisualRng = utils::rng::Xoshiro128StarStar;

// A forcefield as the view animates it.
struct ForcefieldAnimation {
    Vec2 start_dir;           // unit vector of a random start angle
    float anim_time = 0.0f;   // seconds the animation has run
    float effect_time = 0.0f; // the effect's remaining time at the previous step
    float phase_a = 0.0f;     // [0, 2 pi)
    float phase_b = 0.0f;     // [0, 2 pi)

    // A fresh animation with random angles, started at `anim_time`.
    static ForcefieldAnimation random(VisualRng& rng, float anim_time, float effect_time);
};

inline constexpr float INF = std::numeric_limits<float>::infinity();

struct LocalPlayer {
    Player ship;
    std::shared_ptr<ShipTrack> track;
    std::optional<ForcefieldAnimation> forcefield;
    float hit_time = INF;
    float health_level = 1.0f;
    float block_time = INF;
    Vec2 pos_offset;
    Vec2 vel_offset;
    float dir_offset = 0.0f;  // heading steps

    // A ship with zero offsets and no track; a forcefield already running is
    // shown fully at once.
    static LocalPlayer make(PlayerId id, const Player& ship, const ActiveEffects& effects, VisualRng& rng);

    // Gives the ship a new track (releasing the old one); none if refused.
    void set_track(Sounds& sounds);

    // One predicted tick: the ship step, then reloading and firing without
    // spread, then the forcefield animation. The bullet fired, if any.
    std::optional<bullet::Bullet> update(const World& world, const blocks::Blocks& blocks, PlayerId id,
                                         VisualRng& rng);

    // Where the ship is drawn `t` seconds after its predicted tick.
    Vec2 displayed_pos(float t) const { return ship.pos + pos_offset + (ship.vel + vel_offset) * t; }
    Vec2 displayed_vel() const { return ship.vel + vel_offset; }
};

}  // namespace skarvelons::world::smooth::local_player

namespace skarvelons::world::smooth {
using local_player::LocalPlayer;
}
