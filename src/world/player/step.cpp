#include "world/player/step.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include "world/player/collision.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace skarvelons::world::player {

namespace {
namespace ae = powerup::active_effects;
using collision::colliding;

constexpr float S = 0.70710677f;
constexpr std::array<Vec2, 9> MOVES{{
    {-S, S}, {0.0f, 1.0f}, {S, S},      //
    {-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f},  //
    {-S, -S}, {0.0f, -1.0f}, {S, -S},  //
}};
constexpr float BORDER_RESTITUTION = -0.75f;
constexpr float BLOCK_RESTITUTION = -1.75f;
constexpr int PROBES = 8;

bool outside_limits(Vec2 f, Vec2 h) {
    return std::fabs(f.x) > h.x - RADIUS || std::fabs(f.y) > h.y - RADIUS;
}

// Thrust along the movement code and drag, then one step of motion. The drag
// is capped so that it can at most stop the ship within the step.
void accelerate(Player& ship, float thrust) {
    const Vec2 u = movement_direction(ship.input_state.movement());
    const Vec2 v = ship.vel;
    const Vec2 p = ship.pos;
    const float s = v.length();
    const float half = (s + 1.0f) * 0.5f;
    Vec2 drag = -v * half;
    if (s * half > s / DT) drag = drag * ((s / DT) / (s * half));
    const Vec2 accel = u * ((thrust + 1.0f) * (thrust * 0.5f)) + drag;
    const Vec2 v1 = accel * DT + v;
    const Vec2 p1 = v1 * DT + p;
    ship.vel = v1;
    ship.pos = p1;
}

// Healing by `inc`, up to FULL_HEALTH; health above it stays.
void regenerate(Player& ship, float inc) {
    ship.health = std::min(ship.health + inc, std::max(ship.health, FULL_HEALTH));
}

// One axis of the border (half size `half`): a ship beyond it is put back
// on it, its velocity along the axis turned and shrunk.
void keep_inside(float& pos, float& vel, float half) {
    if (pos < RADIUS - half) {
        pos = RADIUS - half;
        vel = BORDER_RESTITUTION * vel;
    } else if (pos > half - RADIUS) {
        pos = half - RADIUS;
        vel = BORDER_RESTITUTION * vel;
    }
}

// Where along the move p + d * t (t in [0, 1], blocked at 1) the ship meets
// the blocks, by bisection: `lo` the last free fraction found, `hi` the
// first blocked one.
struct Contact {
    float lo = 0.0f;
    float hi = 1.0f;
};
Contact first_contact(const collision::GridView& grid, Vec2 p, Vec2 d) {
    Contact c;
    for (int i = 0; i < PROBES; ++i) {
        const float t = (c.lo + c.hi) * 0.5f;
        if (colliding(grid, p + d * t)) {
            c.hi = t;
        } else {
            c.lo = t;
        }
    }
    return c;
}

// The unit normal of the blocks the ship touches at `at` (at `q` when it
// touches none there), or (0, 0) when the normals of several cancel out;
// none when no block face is found at all.
std::optional<Vec2> contact_normal(const collision::GridView& grid, Vec2 at, Vec2 q) {
    std::vector<Vec2> normals;
    collision::block_normals(grid, at, normals);
    // Every probe was free and rounding put p + d * 1 off the blocked q:
    // take the normals where the ship was found blocked.
    if (normals.empty()) collision::block_normals(grid, q, normals);
    if (normals.empty()) return std::nullopt;
    Vec2 n = normals[0];
    if (normals.size() > 1) {
        Vec2 sum;
        for (const Vec2& each : normals) sum += each;
        n = sum * (1.0f / sum.length());
        if (!(std::fabs(n.length_squared() - 1.0f) < 0.000001f)) n = {0.0f, 0.0f};
    }
    return n;
}

// The move from `p` (the step's start) ended in blocks: the ship bounces
// off them at the contact and slides on for the rest of the step, or stays
// at the contact when that is blocked or beyond the border. True when it
// was deflected.
bool deflect_off_blocks(Player& ship, const collision::GridView& grid, Vec2 p, Vec2 h) {
    const Vec2 q = ship.pos;
    if (!colliding(grid, q)) return false;

    const Vec2 d = q - p;
    const Contact c = first_contact(grid, p, d);
    // Already inside a block when the step began: let it move out freely.
    if (c.lo == 0.0f && colliding(grid, p)) return false;
    const std::optional<Vec2> normal = contact_normal(grid, p + d * c.hi, q);
    if (!normal) return false;
    const Vec2 n = *normal;

    const Vec2 w = ship.vel;
    const float nw = n.y * w.y + n.x * w.x;
    const Vec2 w1 = (n * nw) * BLOCK_RESTITUTION + w;
    ship.vel = w1;

    const Vec2 b = p + d * c.lo;
    const Vec2 f = ((1.0f - c.lo) * w1) * DT + b;
    if (colliding(grid, f) || outside_limits(f, h)) {
        ship.pos = b;
        ship.vel = (b - q) / DT;
    } else {
        ship.pos = f;
    }
    return true;
}
}  // namespace

Vec2 movement_direction(std::uint8_t code) { return MOVES[std::min<std::uint8_t>(code, 8)]; }

// The phases run in this order, each on what the one before left: the
// float operations and their order are those every side must repeat.
bool update(Player& ship, const blocks::Blocks& blocks, const ae::ActiveEffects& effects, PlayerId id,
            Vec2 world_size) {
    if (ship.age != 255) ++ship.age;
    const ae::EffectSlots* slots = ae::find(effects, id);
    const Vec2 start = ship.pos;
    // x * 1.0f is x: without the effect these are the plain values, bit for bit.
    accelerate(ship, BASE_THRUST * ae::power_or(slots, ae::Effect::Speed, 1.0f));
    regenerate(ship, ae::power_or(slots, ae::Effect::Regeneration, 1.0f) * DT);
    const Vec2 h = world_size * 0.5f;
    keep_inside(ship.pos.x, ship.vel.x, h.x);
    keep_inside(ship.pos.y, ship.vel.y, h.y);
    return deflect_off_blocks(ship, collision::GridView(blocks), start, h);
}

void spread_sin_cos(float a, float& sin_a, float& cos_a) {
    // Taylor series to a^5 and a^4: below 2 degrees the next terms are under
    // 1e-11, far below one float step.
    const float a2 = a * a;
    sin_a = a + a * (a2 * (-0.16666667f + a2 * 0.008333334f));
    cos_a = 1.0f + a2 * (-0.5f + a2 * 0.041666668f);
}

std::optional<float> reload_and_shoot(Player& ship, const ae::EffectSlots* slots) {
    ship.cooldown = ship.cooldown - ae::power_or(slots, ae::Effect::Reload, 1.0f) * DT;
    if (ship.cooldown > 0.0f) return std::nullopt;
    if (!ship.input_state.shoot() || ship.ammo.value == 0) {
        ship.cooldown = 0.0f;
        return std::nullopt;
    }
    ship.cooldown = ship.cooldown + RELOAD_TIME;
    if (!ship.ammo.is_infinite()) --ship.ammo.value;
    return BASE_DAMAGE * ae::power_or(slots, ae::Effect::Damage, 1.0f);
}

bullet::Bullet shot_along(const Player& ship, PlayerId id, Vec2 k, float damage) {
    return bullet::Bullet{
        .pos = ship.pos,
        .vel = k * BULLET_SPEED + ship.vel,
        .dir = k,
        .damage = damage,
        .time = 0.0f,
        .player_owner = id,
        .team_owner = ship.team,
    };
}

void reload_and_fire(Player& ship, PlayerId id, const ae::ActiveEffects& effects,
                     utils::rng::Xoshiro128StarStar& rng, bullet::manager::Manager& bullets) {
    const std::optional<float> damage = reload_and_shoot(ship, ae::find(effects, id));
    if (!damage) return;

    const std::uint32_t x = rng.next_u32();
    const float g = static_cast<float>(x & 0xFFFFFFu) * 5.9604645e-08f;
    const float a = (g - 0.5f) * SPREAD;
    float sin_a = 0.0f;
    float cos_a = 1.0f;
    spread_sin_cos(a, sin_a, cos_a);
    const Vec2 e = ship.dir.to_vec2();
    const Vec2 k{e.x * cos_a - e.y * sin_a, e.x * sin_a + e.y * cos_a};
    bullets.bullets.push_back(shot_along(ship, id, k, *damage));
}

}  // namespace skarvelons::world::player
