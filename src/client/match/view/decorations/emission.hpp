#pragma once
// Particles that the view adds itself, frame by frame and independent of
// the frame rate (exhaust, power-up patterns, deflection sparks), and the
// bursts the client model asks for (hit sparks, explosion embers).

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "client/match/view/decorations/particle.hpp"
#include "world/bullet/bullet.hpp"
#include "world/colour.hpp"
#include "world/player/id.hpp"
#include "world/powerup/powerup.hpp"
#include "world/smooth/smooth.hpp"
#include "world/team.hpp"

namespace skarvelons::client::match::view::decorations::emission {

using world::Vec2;

// A periodic emitter clock: each frame it says how many emissions fell due.
struct Timer {
    float period = 1.0f;
    float time_left = 0.0f;
    std::uint32_t count = 0;

    // Most emissions one frame may bring (a second's worth): after a long
    // stall the clock catches up without flooding the frame.
    std::uint32_t cap() const;
    // Time goes on by `dt`; the emissions due now (also kept in `count`).
    std::uint32_t advance(float dt);
};

// The eight clocks: six power-up kinds in the world's kind order, exhaust,
// deflection.
struct Timers {
    std::array<Timer, 6> powerups{{{1.0f / 60.0f}, {1.0f / 15.0f}, {0.08f}, {0.125f}, {1.0f / 60.0f}, {2.0f / 15.0f}}};
    Timer thrust{0.005f};
    Timer deflection{0.005f};
};

// A forcefield of the frame, as the deflection sparks need it.
struct Forcefield {
    std::optional<world::team::TeamId> team;
    Vec2 pos;
    world::player::id::PlayerId player;
};

using particle::Particles;

// `n` exhaust particles behind every ship holding a movement key, shown at
// time offset -until_next_tick.
void thrust(Particles& out, std::uint32_t n, const world::smooth::SmoothWorld& smooth, float until_next_tick, Rng& rng);
// One particle of each power-up's kind per emission of its kind's timer.
void powerups(Particles& out, const std::array<std::uint32_t, 6>& counts, std::span<const world::Powerup> powerups,
              Rng& rng);
// `n` sparks for every bullet within 4 units of a forcefield that is not
// its own ship's or its team's.
void deflection(Particles& out, std::uint32_t n, std::span<const world::bullet::Bullet> bullets,
                std::span<const Forcefield> forcefields, float until_next_tick, Rng& rng);
// 8 sparks off a hit ship, mixed from its colour.
void hit_sparks(Particles& out, Vec2 bullet_pos, Vec2 bullet_vel, Vec2 ship_pos, Vec2 ship_vel,
                world::colour::Colour colour, Rng& rng);
// 125 embers of a ship's break-up.
void explosion(Particles& out, Vec2 pos, Vec2 vel, world::colour::Colour colour, Rng& rng);

// The unit vector of v, or zero when it has none (zero, not finite).
Vec2 unit_or_zero(Vec2 v);

}  // namespace skarvelons::client::match::view::decorations::emission
