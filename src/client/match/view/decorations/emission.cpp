/*
 * Creates the particles of every emitter: engine exhaust, power-up patterns, forcefield deflection
 * sparks, hit sparks and death explosions. Timer converts elapsed frame time into a count of
 * emissions, which emit_particles passes to thrust, powerups and deflection. hit_sparks and
 * explosion fire once per event with fixed counts. Every emitter reserves room and then appends to
 * the particle list, and takes each random value from the generator it is given. Ranges quoted
 * below assume unit draws in 0..1.
 */
#include "client/match/view/decorations/emission.hpp"

#include <cmath>
#include <limits>
#include <numbers>

#include "world/render_instances.hpp"

namespace skarvelons::client::match::view::decorations::emission {

namespace {

constexpr float TAU = 2.0f * std::numbers::pi_v<float>;

Vec2 polar(float radius, float angle) { return {radius * std::cos(angle), radius * std::sin(angle)}; }
Vec2 rotate(Vec2 v, float angle) {
    const float c = std::cos(angle), s = std::sin(angle);
    return {c * v.x - s * v.y, s * v.x + c * v.y};
}

}  // namespace

// The division comes first and is checked afterwards. A zero or NaN length, or a result with a
// non-finite component, gives the zero vector; a length that overflows to infinity also ends up as
// zero.
Vec2 unit_or_zero(Vec2 v) {
    const float len = v.length();
    const Vec2 u = v / len;
    if (!(len > 0.0f) || !std::isfinite(u.x) || !std::isfinite(u.y)) return {};
    return u;
}

std::uint32_t Timer::cap() const {
    // Allows at most one second's worth of emissions per frame: period 0.3 gives ceil(3.33) = 4. A
    // period of zero gives infinity and a cap of 1, as does a negative period.
    const float per_second = std::ceil(1.0f / period);
    return per_second >= 1.0f && per_second < 4.0e9f ? static_cast<std::uint32_t>(per_second) : 1u;
}

std::uint32_t Timer::advance(float dt) {
    time_left -= dt;
    // An emission is due each time time_left reaches zero or below. With period 0.1, time_left
    // 0.05 and dt 0.12, time_left becomes -0.07, due = floor(1.7) = 1, and time_left returns to
    // 0.03.
    const float due = std::floor(1.0f - time_left / period);
    std::uint32_t n = 0;
    if (due > 0.0f) {
        n = due >= 4294967295.0f ? std::numeric_limits<std::uint32_t>::max() : static_cast<std::uint32_t>(due);
        time_left += static_cast<float>(n) * period;
        if (!(time_left > 0.0f)) time_left = period;  // float rounding on huge catch-ups
    }
    // Emissions beyond the cap are dropped, not carried over, because time_left has already been
    // advanced past them.
    count = std::min(n, cap());
    return count;
}

void thrust(Particles& out, std::uint32_t n, const world::smooth::SmoothWorld& smooth, float until_next_tick,
            Rng& rng) {
    if (n == 0) return;
    for (const auto& [id, ship] : smooth.local_players) {
        if (ship.ship.input_state.movement() == 4) continue;
        // Exhaust starts at the ship's drawn position at time offset -until_next_tick and inherits
        // the ship's displayed velocity.
        const Vec2 p = ship.displayed_pos(-until_next_tick);
        const Vec2 v = ship.displayed_vel();
        const Vec2 h = world::render_instances::ship_heading(ship.ship.dir, ship.dir_offset);
        out.reserve_more(n);
        for (std::uint32_t i = 0; i < n; ++i) {
            const float turn = 0.5f * unit(rng) - 0.25f;
            const float speed = 6.0f * unit(rng) + 8.0f;
            particle::kind::Thrust k{};
            // Each particle leaves against the heading, turned by up to a quarter radian either
            // way, at 8 to 14 units per second relative to the ship.
            k.vel = v - speed * rotate(h, turn);
            k.size = 0.375f * unit(rng) + 0.125f;
            k.temp = 1.5f * unit(rng) + 2.5f;
            k.density = 0.25f * unit(rng) + 0.25f;
            out.list.push_back({p, k});
        }
    }
}

namespace {

particle::Particle powerup_particle(world::PowerupType type, Vec2 P, Rng& rng) {
    using namespace particle::kind;
    switch (type) {
        case world::PowerupType::Speed: {
            const float theta = TAU * unit(rng);
            const Vec2 d{std::cos(theta), std::sin(theta)};
            const Vec2 nrm{-std::sin(theta), std::cos(theta)};
            const Vec2 c = P + (unit(rng) / 3.0f) * d;
            const float w = unit(rng);
            const float l = 1.5f * unit(rng) - 0.75f;
            Speed k{};
            // p1 and p2 are the ends of a segment of half-length |l| lying across direction d,
            // centred at c + w * d.
            k.p1 = c + w * d + l * nrm;
            k.p2 = c + w * d - l * nrm;
            k.size = (unit(rng) + 1.0f) / 32.0f;
            k.rate = 2.0f * unit(rng) + 1.0f;
            k.red = 0.125f * unit(rng) + 0.1875f;
            k.t = 0;
            return {c, k};
        }
        case world::PowerupType::Reload: {
            Reload k{};
            k.radius = unit(rng) / 3.0f;
            k.target_radius = k.radius + 0.625f + 0.25f * unit(rng);
            k.angle = TAU * unit(rng);
            k.spin = 2.0f * unit(rng) + 1.0f;
            k.time_left = k.lifetime = unit(rng) + 2.0f;
            k.size = (unit(rng) + 1.0f) / 32.0f;
            k.green = 0.125f * unit(rng) + 0.3125f;
            return {P, k};
        }
        case world::PowerupType::Health: {
            Health k{};
            const float theta = TAU * unit(rng);
            k.dir = {std::cos(theta), std::sin(theta)};
            k.dist = 0.75f * unit(rng) + 0.5f;
            k.min_dist = (0.5f * unit(rng) + 0.5f) / 3.0f;
            k.decay = 0.375f * unit(rng) + 0.375f;
            k.age = 0;
            k.size = (unit(rng) + 1.0f) * 0.0390625f;
            k.blue = 0.125f * unit(rng) + 0.375f;
            return {P, k};
        }
        case world::PowerupType::Damage: {
            Damage k{};
            const Vec2 origin = P + polar(unit(rng) / 3.0f, TAU * unit(rng));
            const float u1 = unit(rng), u2 = unit(rng);
            // The product u1 * u2 skews the length from the origin, which runs from 0.4375 to
            // 0.875, towards the short end.
            k.end = origin + polar(0.4375f * (u1 * u2 + 1.0f), TAU * unit(rng));
            k.size = (unit(rng) + 1.0f) / 32.0f;
            k.green = 0.125f * unit(rng) + 0.125f;
            k.blue = k.green * (0.25f * unit(rng) + 0.625f);
            k.phase = TAU * unit(rng);
            k.swing = 0;
            k.freq = std::sqrt(4.0f * unit(rng) + 6.0f);
            k.age = 0;
            k.lifetime = 2.0f * unit(rng) + 6.0f;
            return {origin, k};
        }
        case world::PowerupType::Forcefield: {
            particle::kind::Forcefield k{};
            k.size = (unit(rng) + 1.0f) * 0.0234375f;
            k.green = 0.125f * unit(rng) + 0.3125f;
            k.radius = unit(rng) / 3.0f;
            k.angle = TAU * unit(rng);
            k.pull = 0.75f * unit(rng) + 1.0f;
            const float u = unit(rng);
            k.target_radius = 0.375f * u * u + 0.75f;
            k.spin = 4.0f * unit(rng) - 2.0f;
            k.life_left = 1;
            k.lifetime = 3.0f * unit(rng) + 2.0f;
            return {P, k};
        }
        // Teleportation covers every type without a case of its own; powerups skips any index past
        // the six counts before calling this.
        default: {
            Teleportation k{};
            k.from = P + polar(0.75f * unit(rng), TAU * unit(rng));
            k.to = P + polar(0.75f * unit(rng), TAU * unit(rng));
            k.size = (unit(rng) + 1.0f) * 0.046875f;
            k.red = 0.125f * unit(rng) + 0.375f;
            k.t = 0;
            k.rate = 0.5f * unit(rng) + 1.0f;
            k.time_left = k.lifetime = 3.0f * unit(rng) + 5.0f;
            return {P, k};
        }
    }
}

}  // namespace

void powerups(Particles& out, const std::array<std::uint32_t, 6>& counts, std::span<const world::Powerup> list,
              Rng& rng) {
    for (const auto& p : list) {
        const auto kind = static_cast<std::size_t>(p.typ);
        // A type whose index has no count emits nothing; every other powerup on the map gets
        // counts[type] particles of its type.
        if (kind >= counts.size()) continue;
        out.reserve_more(counts[kind]);
        for (std::uint32_t i = 0; i < counts[kind]; ++i) out.list.push_back(powerup_particle(p.typ, p.pos, rng));
    }
}

void deflection(Particles& out, std::uint32_t n, std::span<const world::bullet::Bullet> bullets,
                std::span<const Forcefield> forcefields, float until_next_tick, Rng& rng) {
    if (n == 0) return;
    for (const auto& bullet : bullets) {
        // The bullet is moved back along its velocity to the same time offset as the drawn ships.
        const Vec2 b = bullet.pos + bullet.vel * (-until_next_tick);
        const Vec2 m = unit_or_zero(bullet.vel);
        // A bullet inside several fields emits n sparks for each of them.
        for (const auto& field : forcefields) {
            // A field never deflects its own player's bullets, and skips its team's bullets when
            // both the bullet and the field have a team.
            if (bullet.player_owner && *bullet.player_owner == field.player) continue;
            if (bullet.team_owner && field.team && *bullet.team_owner == *field.team) continue;
            const float dist = (b - field.pos).length();
            // Written as !(dist < 4) so that NaN distances are skipped too.
            if (!(dist < 4.0f)) continue;
            const float q = dist / 4.0f;
            // Peaks at 1.5 for q = 0.75.
            const float g = (256.0f / 27.0f) * q * q * q * (1.0f - q) + 0.5f;
            out.reserve_more(n);
            for (std::uint32_t i = 0; i < n; ++i) {
                particle::kind::DeflectionSpark k{};
                const float ux = unit(rng), uy = unit(rng);
                const Vec2 pos = b + Vec2{ux - 0.5f, uy - 0.5f} / 8.0f;
                const float speed = 16.0f * unit(rng) * g;
                // Sparks fly back against the bullet's direction, at most 0.125 rad off, and are
                // pushed sideways either way along the perpendicular (m.y, -m.x).
                k.vel = -speed * rotate(m, 0.25f * unit(rng) - 0.125f);
                k.acc = (2.0f * unit(rng) - 1.0f) * 192.0f * g * Vec2{m.y, -m.x};
                k.time_left = 0.125f;
                k.green = 0.25f * unit(rng) + 0.375f;
                k.red = unit(rng) * k.green / 2.0f;
                const float u = unit(rng);
                k.alpha = 1.0f - u * u;
                k.size = 0.0625f * unit(rng) + 0.125f;
                out.list.push_back({pos, k});
            }
        }
    }
}

void hit_sparks(Particles& out, Vec2 bullet_pos, Vec2 bullet_vel, Vec2 ship_pos, Vec2 ship_vel,
                world::colour::Colour colour, Rng& rng) {
    const Vec2 r = bullet_pos - ship_pos;
    const Vec2 w = bullet_vel - ship_vel;
    Vec2 m, c;
    // A bullet exactly at the ship centre gives no normal, so the sparks go back along -w from the
    // centre.
    if (r.x == 0.0f && r.y == 0.0f) {
        m = -unit_or_zero(w);
        c = ship_pos;
    } else {
        // Mirrors the relative velocity off a surface whose normal is r: with r = (1, 0) and w =
        // (-3, 1), r.w is -3 and m points along (3, 1).
        m = unit_or_zero(w - 2.0f * r.dot(w) / r.dot(r) * r);
        // Sparks start 0.25 units from the ship centre, towards the bullet.
        c = ship_pos + 0.25f * r / r.length();
    }
    const std::array<float, 3> rgb{colour.r() / 255.0f, colour.g() / 255.0f, colour.b() / 255.0f};
    const float avg = (rgb[0] + rgb[1] + rgb[2]) / 3.0f;
    out.reserve_more(8);
    for (int i = 0; i < 8; ++i) {
        const float u1 = unit(rng), u2 = unit(rng);
        // Multiplying by u2 bunches the angles near 0 within -1..1 rad.
        const float angle = (u1 - 0.5f) * 2.0f * u2;
        particle::kind::HitSpark k{};
        k.vel = ship_vel + (4.0f * unit(rng) + 2.0f) * rotate(m, angle);
        k.time_left = 0.375f;
        k.size = 0.0625f * (unit(rng) + 1.0f);
        const float s = 0.5f * unit(rng) + 0.5f;
        // Each channel moves towards the grey average by s: s = 1 keeps the colour, and s = 0.5
        // halves its saturation.
        for (int j = 0; j < 3; ++j) k.colour[static_cast<std::size_t>(j)] = avg + s * (rgb[static_cast<std::size_t>(j)] - avg);
        out.list.push_back({c, k});
    }
}

void explosion(Particles& out, Vec2 pos, Vec2 vel, world::colour::Colour colour, Rng& rng) {
    out.reserve_more(125);
    for (int i = 0; i < 125; ++i) {
        particle::kind::Explosion k{};
        const float ux = unit(rng), uy = unit(rng);
        // The 125 particles start in a 0.5-wide square around the ship and fly at up to 3.75 units
        // per second in a random direction, on top of the ship's velocity.
        const Vec2 p = pos + Vec2{ux - 0.5f, uy - 0.5f} * 0.5f;
        const float speed = 3.75f * unit(rng);
        k.vel = vel + polar(speed, TAU * unit(rng));
        k.size = 0.25f * unit(rng) + 0.125f;
        k.temp = 2.0f * unit(rng) + 2.0f;
        k.colour = colour;
        out.list.push_back({p, k});
    }
}

}  // namespace skarvelons::client::match::view::decorations::emission
