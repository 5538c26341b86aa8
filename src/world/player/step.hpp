#pragma once
// One ship in one world step: thrust, drag, healing, the world's border,
// sliding and bouncing off blocks; then reloading and firing.

#include <optional>

#include "blocks/blocks.hpp"
#include "utils/rng.hpp"
#include "world/bullet/manager.hpp"
#include "world/player/player.hpp"
#include "world/powerup/active_effects.hpp"

namespace skarvelons::world::player {

inline constexpr float BASE_THRUST = 12.0f;
inline constexpr float RELOAD_TIME = 0.1f;
inline constexpr float BASE_DAMAGE = 4.0f;
inline constexpr float BULLET_SPEED = 30.0f;
inline constexpr float SPREAD = 0.06981317f;  // 4 degrees, in radians

// The unit vector of a movement code; 8 to 15 all mean down-right.
Vec2 movement_direction(std::uint8_t code);

// Moves the ship by one step (its `dir` and `input_state` already set).
// True when it hit a block and was deflected.
bool update(Player& ship, const blocks::Blocks& blocks, const powerup::active_effects::ActiveEffects& effects,
            PlayerId id, Vec2 world_size);

// Reloading and firing, right after `update`: may append one bullet, drawing
// one number from the world's generator per shot.
void reload_and_fire(Player& ship, PlayerId id, const powerup::active_effects::ActiveEffects& effects,
                     utils::rng::Xoshiro128StarStar& rng, bullet::manager::Manager& bullets);

// The firing rule of the world step and of the prediction: the cooldown
// falls by one step (times the Reload power); once it has run out, a held
// trigger with ammunition uses a round and adds RELOAD_TIME, else the
// cooldown waits at 0 (a ready ship banks no reload time). The damage of
// the shot (times the Damage power) when the ship fires.
std::optional<float> reload_and_shoot(Player& ship, const powerup::active_effects::EffectSlots* slots);

// The bullet ship `id` fires along the unit vector `k`.
bullet::Bullet shot_along(const Player& ship, PlayerId id, Vec2 k, float damage);

// Sine and cosine of a spread angle (|a| at most 2 degrees), computed by our
// own short series so that every build and C library gets the same bits.
void spread_sin_cos(float a, float& sin_a, float& cos_a);

}  // namespace skarvelons::world::player
