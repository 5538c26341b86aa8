/*
 * Turns the received and smoothed worlds into the values of each frame's GL instances. Timers are
 * shifted by a time lead: the staged steps times DT, plus a correction and the frame offset.
 * build_frame fills every list of a FrameInstances through these helpers, tints bullets by the
 * forcefield list it is given, and advances each ship's display clocks.
 */
#include "world/render_instances.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "world/time_step.hpp"

namespace skarvelons::world::render_instances {

namespace {

// f^2 (3 - 2f): flat at 0 and at 1, and 0.5 at f = 0.5.
float smoothstep01(float f) { return f * f * (3.0f - 2.0f * f); }

// (2 - u) u: rises from 0 to 1 as u goes from 0 to 1.
float ease_in(float u) { return (2.0f - u) * u; }

}  // namespace

// With 3 staged updates at DT = 1/240 s, a correction of 0.01 and an offset of -0.005, the lead is
// 0.0125 + 0.01 - 0.005 = 0.0175 s.
float time_lead(std::size_t staging_updates, float lead_correction, float offset) {
    return static_cast<float>(staging_updates) * DT + lead_correction + offset;
}

// In the first second, alpha is the age a and the scale is ease_in(a), so a = 0.5 gives 0.5 and
// 0.75. In the last 60 s, alpha falls linearly, so 1170 gives 0.5. A NaN age fails both tests and
// reaches the third branch, which hides the crate.
AmmoCrateInstance ammo_crate_instance(const ammo_crate::AmmoCrate& crate, float lead) {
    const float a = crate.time + lead;
    AmmoCrateInstance out{crate.pos, 1.0f, 1.0f};
    if (a < 1.0f) {
        const float a0 = std::max(a, 0.0f);
        out.i_alpha = a0;
        out.i_scale = ease_in(a0);
    } else if (a > AMMO_CRATE_LIFETIME - 60.0f) {
        const float a1 = std::min(a, AMMO_CRATE_LIFETIME);
        out.i_alpha = (AMMO_CRATE_LIFETIME - a1) / 60.0f;
    } else if (std::isnan(a)) {
        out.i_alpha = 0.0f;
        out.i_scale = 0.0f;
    }
    return out;
}

PowerupInstance powerup_instance(const powerup::Powerup& powerup, float lead) {
    // The age is kept within the lifetime: outside it the shrink curve turns
    // negative and would draw the picture mirrored.
    float a = powerup.time + lead;
    a = std::isnan(a) ? 0.0f : std::clamp(a, 0.0f, POWERUP_LIFETIME);
    PowerupInstance out{powerup.pos, 1.0f, static_cast<std::uint32_t>(powerup.typ)};
    // Grows over the first second and shrinks by the same curve over the last 30 s: a = 585 gives
    // scale ease_in(0.5) = 0.75.
    if (a < 1.0f) {
        out.i_scale = ease_in(a);
    } else if (a > POWERUP_LIFETIME - 30.0f) {
        out.i_scale = ease_in((POWERUP_LIFETIME - a) / 30.0f);
    }
    return out;
}

// Elapsed 0.25 and remaining 10 give a = 0.5, b = 5, m = 0.5 and a fade of 0.5; near the end,
// remaining / 2 takes over.
float forcefield_fade(float elapsed, float remaining) {
    const float a = 2.0f * elapsed, b = remaining / 2.0f;
    float m = std::isnan(a) ? b : std::isnan(b) ? a : std::min(a, b);
    if (std::isnan(m)) m = 0.0f;
    return smoothstep01(std::clamp(m, 0.0f, 1.0f));
}

std::optional<BulletInstance> bullet_instance(const bullet::Bullet& bullet, float offset,
                                              std::span<const VisibleForcefield> forcefields) {
    // The negated test also rejects NaN.
    if (!(bullet.time >= 0.0f)) return std::nullopt;
    const Vec2 p = bullet.pos + bullet.vel * offset;
    float s = 0.0f;
    for (const auto& ff : forcefields) {
        // No tint comes from a ship's own forcefield, nor from a forcefield of the same team when
        // both have a team.
        if (bullet.player_owner && *bullet.player_owner == ff.player) continue;
        if (bullet.team_owner && ff.team && *bullet.team_owner == *ff.team) continue;
        const Vec2 d = p - ff.pos;
        const float d2 = d.x * d.x + d.y * d.y;
        // Only bullets strictly within distance 4 of the centre are tinted; a NaN distance is
        // skipped too.
        if (!(d2 < 16.0f)) continue;
        const float u = std::sqrt(d2) / 4.0f;
        // Zero at the centre and at the rim; at u = 0.5 the bump is 9.481482 x 0.125 x 0.5, about
        // 0.59, before the fade scales it.
        const float bump = 9.481482f * u * u * u * (1.0f - u);
        s += bump * forcefield_fade(ff.elapsed, ff.remaining);
    }
    s = std::min(s, 1.0f);
    // Damage above 4 makes a heavy shot, drawn redder. At s = 1, a plain bullet's tint is (0.75,
    // 1.21484375, 1.625).
    const bool heavy = bullet.damage > 4.0f;
    const float ca = heavy ? 1.5f : 1.0f, cb = heavy ? 0.75f : 1.0f;
    return BulletInstance{p, {ca * (1.0f - 0.25f * s), cb * (1.0f + 0.21484375f * s), cb * (1.0f + 0.625f * s)}};
}

std::optional<FlagInstance> flag_instance(const flag::Flag& flag, float lead, const CarrierLookup& carrier) {
    FlagInstance out;
    for (std::size_t i = 0; i < 4; ++i) out.i_colour[i] = static_cast<float>(flag.colour.rgba[i]) / 255.0f;
    if (const auto* fixed = std::get_if<flag::Fixed>(&flag.state)) {
        out.i_pos = fixed->pos;
        return out;
    }
    const auto& following = std::get<flag::Following>(flag.state);
    // A flag whose carrier is not displayed has no place to be drawn at.
    const auto q = carrier ? carrier(following.player) : std::nullopt;
    if (!q) return std::nullopt;
    // init_dpos eases to zero over the first quarter second, so age 0.125 gives c = 0.5 and leaves
    // half the offset; the flag sits 0.8333333 in y from the carrier.
    float c = 1.0f - 4.0f * (following.animation.time + lead);
    c = std::isnan(c) ? 0.0f : std::clamp(c, 0.0f, 1.0f);
    out.i_pos = *q + Vec2{0.0f, 0.8333333f} + smoothstep01(c) * following.animation.init_dpos;
    return out;
}

float ship_brightness(float since_hit) {
    // Dims to 0.4375 on a hit and recovers linearly: at 0.078125 s the brightness is 0.71875.
    if (since_hit < 0.15625f) return 0.4375f + 0.5625f * (since_hit / 0.15625f);
    return 1.0f;
}

float smoothed_health(float health, float shown_health, float dt) {
    float target = health / 50.0f;
    target = std::isnan(target) ? 0.0f : std::clamp(target, 0.0f, 2.0f);
    if (std::isnan(shown_health)) return target;
    // No time passed: nothing moves (e^0 would meet an infinite rate at target 0).
    if (!(dt > 0.0f)) return std::clamp(shown_health, 0.0f, 2.0f);
    // At target 0 the rate 1/target + 7 is infinite: the level drops at once.
    const float decay = target > 0.0f ? std::exp(-(1.0f / target + 7.0f) * dt) : 0.0f;
    // Health 50 gives target 1 and rate 8. With dt = 1/60 and shown 0, the decay is about 0.875
    // and the level becomes 0.125.
    float h = target - (target - shown_health) * decay;
    if (std::isnan(h) || std::abs(target - h) < 0.0001f) h = target;
    return std::clamp(h, 0.0f, 2.0f);
}

Vec2 ship_heading(player::direction::Direction dir, float dir_offset) {
    std::int32_t n = 0;
    // The rounded offset is saturated into int32 first, because casting an out-of-range float is
    // undefined; NaN counts as 0.
    if (!std::isnan(dir_offset)) {
        const float r = std::round(dir_offset);
        if (r >= 2147483647.0f) n = std::numeric_limits<std::int32_t>::max();
        else if (r <= -2147483648.0f) n = std::numeric_limits<std::int32_t>::min();
        else n = static_cast<std::int32_t>(r);
    }
    // 65536 is a multiple of 4096, so truncating n to 16 bits keeps it mod 4096: dir 4090 plus 10
    // gives 4, and dir 1 minus 3 gives 4094.
    const auto v = static_cast<std::uint16_t>((dir.value + static_cast<std::uint16_t>(n)) & 0x0fffu);
    return player::direction::Direction{v}.to_vec2();
}

ShipInstance ship_instance(const smooth::LocalPlayer& ship, float offset, float brightness) {
    ShipInstance out;
    out.i_pos = ship.displayed_pos(offset);
    out.i_dir = ship_heading(ship.ship.dir, ship.dir_offset);
    for (std::size_t i = 0; i < 3; ++i)
        out.i_colour[i] = static_cast<float>(ship.ship.style.colour.rgb[i]) / 255.0f;
    out.i_brightness = brightness;
    out.i_alpha = 1.0f;
    return out;
}

void forcefield_entries(const smooth::SmoothWorld& smooth, float offset, std::vector<VisibleForcefield>& out) {
    out.clear();
    const float lead = time_lead(smooth.staging.size(), smooth.bullet_lead, offset);
    for (const auto& [id, ship] : smooth.local_players) {
        if (!ship.forcefield) continue;
        const auto& ff = *ship.forcefield;
        // Timers are shifted by the same lead as in build_frame, so forcefield_fade judges each
        // forcefield at the drawn moment; the braces follow VisibleForcefield's field order.
        out.push_back({ship.ship.team, ff.start_dir, ff.anim_time + lead, ff.effect_time - lead, ff.phase_a,
                       ff.phase_b, ship.displayed_pos(offset), id});
    }
}

ForcefieldInstance forcefield_instance(const VisibleForcefield& ff) {
    return {ff.pos, ff.rotation, forcefield_fade(ff.elapsed, ff.remaining), ff.gradient_pulse, ff.lightning_pulse};
}

LabelColours label_colours(std::span<const std::uint8_t> rgb) {
    LabelColours out;
    out.fill(colour::Colour{255, 255, 255});
    // The bytes split into POWERUP_KINDS equal layers, in PowerupType order; with under 3 bytes
    // per layer, every label stays white.
    const std::size_t layer = rgb.size() / out.size();
    if (layer < 3) return out;
    // Bytes short of a whole pixel, and bytes past the last whole layer, are ignored.
    const std::size_t whole = layer / 3 * 3;
    for (std::size_t k = 0; k < out.size(); ++k) {
        std::array<std::uint64_t, 3> sums{};
        const auto band = rgb.subspan(k * layer, whole);
        for (std::size_t i = 0; i < band.size(); i += 3)
            for (std::size_t c = 0; c < 3; ++c) sums[c] += band[i + c];
        std::array<float, 3> f{};
        for (std::size_t c = 0; c < 3; ++c) f[c] = static_cast<float>(sums[c]);
        const float m = std::max({f[0], f[1], f[2]});
        if (m == 0.0f) continue;
        // The brightest channel becomes 255: sums (100, 50, 0) give (255, 127, 0), with the cast
        // truncating 127.5; an all-black layer stays white.
        for (std::size_t c = 0; c < 3; ++c)
            out[k].rgb[c] = static_cast<std::uint8_t>(std::clamp(f[c] / m * 255.0f, 0.0f, 255.0f));
    }
    return out;
}

namespace {

// Thrust loops sound while a movement key is held (4 is the centre cell of
// the 3 x 3 movement grid), block contact loops for 1/8 s after a touch.
constexpr std::uint8_t NO_THRUST = 4;
constexpr float CONTACT_SOUND_SECONDS = 0.125f;

}  // namespace

void build_frame(const World& world, smooth::SmoothWorld& smooth, std::span<const VisibleForcefield> forcefields,
                 float dt, float offset, FrameInstances& out) {
    const float lead = time_lead(smooth.staging.size(), smooth.bullet_lead, offset);
    out.ammo_crates.clear();
    for (const auto& c : world.ammo_crates) out.ammo_crates.push_back(ammo_crate_instance(c, lead));
    out.powerups.clear();
    for (const auto& p : world.powerups) out.powerups.push_back(powerup_instance(p, lead));
    out.bullets.clear();
    for (const auto& b : smooth.bullets.bullets)
        if (auto i = bullet_instance(b, offset, forcefields)) out.bullets.push_back(*i);

    auto& ships = smooth.local_players;
    out.flags.clear();
    const CarrierLookup carrier = [&ships, offset](player::id::PlayerId id) -> std::optional<Vec2> {
        const auto it = ships.find(id);
        if (it == ships.end()) return std::nullopt;
        return it->second.displayed_pos(offset);
    };
    for (const auto& f : world.flags)
        if (auto i = flag_instance(f, lead, carrier)) out.flags.push_back(*i);

    out.ships.clear();
    const auto local = smooth.player_id;
    std::optional<float> own_brightness;
    // The clocks are read before they advance, so this frame shows them as they stood before dt.
    for (auto& [id, ship] : ships) {
        const float b = ship_brightness(ship.hit_time);
        ship.health_level = smoothed_health(ship.ship.health, ship.health_level, dt);
        if (id == local) own_brightness = b;
        else out.ships.push_back(ship_instance(ship, offset, b));
        if (ship.track)
            ship.track->update_looping(ship.displayed_pos(offset), ship.displayed_vel(),
                                             ship.ship.input_state.movement() != NO_THRUST,
                                             ship.block_time < CONTACT_SOUND_SECONDS);
        ship.block_time += dt;
        ship.hit_time += dt;
    }
    // The own ship is appended last. find cannot miss here, since own_brightness is set only when
    // the loop met that id.
    if (own_brightness) out.ships.push_back(ship_instance(ships.find(local)->second, offset, *own_brightness));

    out.forcefields.clear();
    for (const auto& ff : forcefields) out.forcefields.push_back(forcefield_instance(ff));
}

}  // namespace skarvelons::world::render_instances
