#pragma once
// Per-frame instance values of the world's entities: pure arithmetic, so the
// formulas are testable and measurable without a GL context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <span>
#include <vector>

#include "world/ammo_crate.hpp"
#include "world/bullet/bullet.hpp"
#include "world/colour.hpp"
#include "world/flag.hpp"
#include "world/player/direction.hpp"
#include "world/player/id.hpp"
#include "world/powerup/powerup.hpp"
#include "world/smooth/smooth.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"
#include "world/world.hpp"

namespace skarvelons::world::render_instances {

inline constexpr float AMMO_CRATE_LIFETIME = 1200.0f;
inline constexpr float POWERUP_LIFETIME = 600.0f;

// Memory layouts match the GL instance formats byte for byte.
struct AmmoCrateInstance {
    Vec2 i_pos;
    float i_alpha = 1;
    float i_scale = 1;
};
static_assert(sizeof(AmmoCrateInstance) == 16);

struct PowerupInstance {
    Vec2 i_pos;
    float i_scale = 1;
    std::uint32_t i_layer = 0;
};
static_assert(sizeof(PowerupInstance) == 16);

struct BulletInstance {
    Vec2 i_pos;
    std::array<float, 3> i_tint{1, 1, 1};
};
static_assert(sizeof(BulletInstance) == 20);

struct FlagInstance {
    std::array<float, 4> i_colour{};
    Vec2 i_pos;
};
static_assert(sizeof(FlagInstance) == 24);

struct ShipInstance {
    Vec2 i_pos;
    Vec2 i_dir;
    std::array<float, 3> i_colour{};
    float i_brightness = 1;
    float i_alpha = 1;
};
static_assert(sizeof(ShipInstance) == 36);

struct ForcefieldInstance {
    Vec2 i_pos;
    Vec2 i_rotation;
    float i_fade = 0;
    float i_gradient_pulse = 0;
    float i_lightning_pulse = 0;
};
static_assert(sizeof(ForcefieldInstance) == 28);

// A forcefield as the match view lists it for a frame: one per displayed
// ship with a forcefield, in ascending id order.
struct VisibleForcefield {
    std::optional<team::TeamId> team;
    Vec2 rotation;
    float elapsed = 0;    // seconds since it appeared, time lead included
    float remaining = 0;  // seconds of effect left, time lead included
    float gradient_pulse = 0;
    float lightning_pulse = 0;
    Vec2 pos;
    player::id::PlayerId player;
};

float time_lead(std::size_t staging_updates, float lead_correction, float offset);

AmmoCrateInstance ammo_crate_instance(const ammo_crate::AmmoCrate& crate, float lead);
PowerupInstance powerup_instance(const powerup::Powerup& powerup, float lead);

// f = clamp(min(2 elapsed, remaining / 2), 0, 1), an operand that is not a
// number ignored (0 when both are); the fade is f^2 (3 - 2f).
float forcefield_fade(float elapsed, float remaining);

// Nothing for a bullet not yet shown (negative or NaN time).
std::optional<BulletInstance> bullet_instance(const bullet::Bullet& bullet, float offset,
                                              std::span<const VisibleForcefield> forcefields);

// Displayed position of a ship, or nothing when it is not in the world.
using CarrierLookup = std::function<std::optional<Vec2>(player::id::PlayerId)>;
// Nothing for a carried flag whose carrier is absent.
std::optional<FlagInstance> flag_instance(const flag::Flag& flag, float lead, const CarrierLookup& carrier);

float ship_brightness(float since_hit);
// The next shown health level, in [0, 2]; never NaN.
float smoothed_health(float health, float shown_health, float dt);
// Unit vector of (dir + round(dir_offset)) mod 4096.
Vec2 ship_heading(player::direction::Direction dir, float dir_offset);
ShipInstance ship_instance(const smooth::LocalPlayer& ship, float offset, float brightness);

// The frame's forcefield entries, `offset` (-A) seconds from the smoothed
// world's latest step: timers shifted by the time lead, positions as drawn.
void forcefield_entries(const smooth::SmoothWorld& smooth, float offset, std::vector<VisibleForcefield>& out);

ForcefieldInstance forcefield_instance(const VisibleForcefield& forcefield);

// One colour per power-up kind from the decoded RGB picture of their layers.
using LabelColours = std::array<colour::Colour, powerup::POWERUP_KINDS>;
LabelColours label_colours(std::span<const std::uint8_t> rgb);

// One frame's instance lists; reused from frame to frame.
struct FrameInstances {
    std::vector<AmmoCrateInstance> ammo_crates;
    std::vector<PowerupInstance> powerups;
    std::vector<BulletInstance> bullets;
    std::vector<FlagInstance> flags;
    std::vector<ShipInstance> ships;  // the own ship last
    std::vector<ForcefieldInstance> forcefields;
};

// Fills `out` (cleared first) from the received world (crates, power-ups,
// flags) and the smoothed one (bullets, ships, the own ship last), `offset`
// seconds from the latter's latest step. Advances each ship's shown health,
// hit clock and block-contact clock by dt, and tells each ship's track how
// its looping sounds should go.
void build_frame(const World& world, smooth::SmoothWorld& smooth, std::span<const VisibleForcefield> forcefields,
                 float dt, float offset, FrameInstances& out);

}  // namespace skarvelons::world::render_instances
