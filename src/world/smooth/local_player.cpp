/*
 * Builds and steps the predicted view of one ship. `make` copies a server ship and, if its
 * forcefield effect is already running, starts the animation as fully grown. `update` runs the
 * shared ship step, the firing rule and the animation for one tick. Random angles come only from
 * the caller's VisualRng, so drawing them never moves the world's generator.
 */
#include "world/smooth/local_player.hpp"

#include <algorithm>
#include <cmath>

#include "world/player/step.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace skarvelons::world::smooth::local_player {

namespace {
namespace ae = powerup::active_effects;

constexpr float TWO_PI = 6.2831855f;
constexpr float PHASE_A_STEP = 0.05f;
constexpr float PHASE_B_STEP = 0.0125f;
constexpr float RENEWED_ANIM_FACTOR = 0.25f;

// Uniform in [0, 1): the top 24 bits of a draw.
float unit(VisualRng& rng) { return static_cast<float>(rng.next_u32() >> 8) * (1.0f / 16777216.0f); }

// Phases grow by small steps, so taking off whole turns once is enough: 6.3 becomes about 0.0168.
// Values below zero are returned unchanged.
float wrap_turn(float x) { return x >= TWO_PI ? x - std::floor(x / TWO_PI) * TWO_PI : x; }

// The running forcefield slot's time, or 0.
float forcefield_time(const ae::EffectSlots* slots) {
    if (slots == nullptr) return 0.0f;
    return ae::slot(*slots, ae::Effect::Forcefield).time;
}
}  // namespace

ForcefieldAnimation ForcefieldAnimation::random(VisualRng& rng, float anim_time, float effect_time) {
    const float theta = TWO_PI * unit(rng);
    ForcefieldAnimation a;
    a.start_dir = {std::cos(theta), std::sin(theta)};
    a.phase_a = TWO_PI * unit(rng);
    a.phase_b = TWO_PI * unit(rng);
    a.anim_time = anim_time;
    a.effect_time = effect_time;
    return a;
}

LocalPlayer LocalPlayer::make(PlayerId id, const Player& ship, const ActiveEffects& effects, VisualRng& rng) {
    LocalPlayer lp;
    lp.ship = ship;
    lp.health_level = std::clamp(ship.health / player::FULL_HEALTH, 0.0f, 2.0f);
    // Both times start at INF so the animation looks fully grown. The next update overwrites
    // effect_time with the real remaining time, and since no time exceeds INF, that update never
    // takes the renewal branch.
    if (forcefield_time(ae::find(effects, id)) > 0.0f) lp.forcefield = ForcefieldAnimation::random(rng, INF, INF);
    return lp;
}

void LocalPlayer::set_track(Sounds& sounds) {
    track.reset();
    track = sounds.ship_track(ship.pos, ship.vel);
}

std::optional<bullet::Bullet> LocalPlayer::update(const World& world, const blocks::Blocks& blocks, PlayerId id,
                                                  VisualRng& rng) {
    if (player::update(ship, blocks, world.effects, id, world.config.size)) block_time = 0.0f;

    // The server's firing rule, without its spread: the prediction draws
    // nothing from the world's generator.
    const ae::EffectSlots* slots = ae::find(world.effects, id);
    std::optional<bullet::Bullet> shot;
    if (const std::optional<float> damage = player::reload_and_shoot(ship, slots)) {
        shot = player::shot_along(ship, id, ship.dir.to_vec2(), *damage);
    }

    const float t = forcefield_time(slots);
    if (t > 0.0f) {
        if (!forcefield) {
            forcefield = ForcefieldAnimation::random(rng, 0.0f, 0.0f);
        } else if (t > forcefield->effect_time) {
            forcefield->anim_time = std::min(forcefield->anim_time, RENEWED_ANIM_FACTOR * forcefield->effect_time);
        }
        // Stored only after the renewal test, so the next step compares against this step's time.
        forcefield->effect_time = t;
        forcefield->anim_time += DT;
        forcefield->phase_a = wrap_turn(forcefield->phase_a + PHASE_A_STEP);
        forcefield->phase_b = wrap_turn(forcefield->phase_b + PHASE_B_STEP);
    } else {
        forcefield.reset();
    }
    return shot;
}

}  // namespace skarvelons::world::smooth::local_player
