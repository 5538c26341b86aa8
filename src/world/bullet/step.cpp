#include "world/bullet/step.hpp"

#include <algorithm>
#include <cmath>

#include "utils/fast_floor.hpp"

#include "log/log.hpp"
#include "world/player/collision.hpp"
#include "world/powerup/effects.hpp"

namespace skarvelons::world::bullet {

namespace {
constexpr float ACROSS_DRAG = 0.5f;
constexpr float ALONG_DRAG = 0.00390625f;  // 1/256
constexpr float PROFILE = 9.48148155f;      // 256/27: the push peaks at 1 x power at 3/4 of the reach

// Quadratic drag on one component, capped so that one step cannot reverse it.
inline Vec2 drag(Vec2 v, float coefficient, float abs_dt) {
    const float speed = v.length();
    Vec2 a = (-coefficient * speed) * v;
    // |a| is about coefficient * speed^2, so below half the capping speed the
    // cap cannot apply and its test (two roots and divisions) can be skipped.
    if (coefficient * speed * abs_dt < 0.5f) return a;
    const float a_len = a.length();
    if (speed / abs_dt < a_len) a = a * ((speed / abs_dt) / a_len);
    return a;
}
}  // namespace

namespace {
// Flight of one bullet; `each(f)` calls f(forcefield) for the forcefields to
// look at, in list order.
template <class Each>
bool fly(Bullet& bullet, bool any_forcefield, Each each, float dt) {
    const Vec2 v = bullet.vel;
    const Vec2 d = bullet.dir;
    const Vec2 along = v.dot(d) * d;
    const Vec2 across = v - along;
    const float abs_dt = std::fabs(dt);
    Vec2 a = drag(across, ACROSS_DRAG, abs_dt) + drag(along, ALONG_DRAG, abs_dt);

    if (any_forcefield) {
        const bool has_owner = bullet.player_owner.has_value();
        const std::uint32_t owner = has_owner ? bullet.player_owner->value : 0;
        const bool has_team = bullet.team_owner.has_value();
        const std::uint32_t team = has_team ? bullet.team_owner->value : 0;
        const Vec2 pos = bullet.pos;
        each([&](const ActiveForcefield& ff) {
            const Vec2 delta = pos - ff.pos;
            const float s = delta.length_squared();
            if (!(s < FORCEFIELD_REACH_SQUARED)) return;
            // The firing ship's own field and the fields of its team spare it.
            if (has_owner && owner == ff.player.value) return;
            if (has_team && ff.team.has_value() && team == ff.team->value) return;
            const float root = std::sqrt(s);
            const float r = root * 0.25f;
            const float k = (1.0f - r) * PROFILE * (r * r * r) * ff.power;
            Vec2 n = delta / root;
            if (!(std::fabs(n.length_squared() - 1.0f) < 0.000001f)) n = {0.0f, 0.0f};
            a += k * n;
        });
    }

    bullet.vel = v + a * dt;
    bullet.pos = bullet.pos + bullet.vel * dt;
    bullet.time += dt;
    return bullet.time <= LIFETIME;
}

constexpr float FIELD_CELL = 10.0f;       // at least twice the insertion reach
constexpr float FIELD_INSERT_REACH = 4.5f;  // the reach of 4 with room for rounding
constexpr float FIELD_LIMIT = 100000.0f;

std::int32_t field_cell(float v) { return utils::fast_floor(v / FIELD_CELL); }
std::uint64_t field_key(std::int32_t cx, std::int32_t cy) {
    return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(cx)) << 32) | static_cast<std::uint32_t>(cy);
}
bool in_limit(Vec2 p) { return std::fabs(p.x) < FIELD_LIMIT && std::fabs(p.y) < FIELD_LIMIT; }
}  // namespace

bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, float dt) {
    return fly(
        bullet, !forcefields.empty(),
        [&](auto f) {
            for (const ActiveForcefield& ff : forcefields) f(ff);
        },
        dt);
}

bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, std::span<const std::uint32_t> near,
            float dt) {
    return fly(
        bullet, !near.empty(),
        [&](auto f) {
            for (std::uint32_t i : near) f(forcefields[i]);
        },
        dt);
}

ForcefieldIndex::ForcefieldIndex(std::span<const ActiveForcefield> forcefields) {
    std::vector<std::pair<std::uint64_t, std::uint32_t>> cells;
    for (std::size_t i = 0; i < forcefields.size(); ++i) {
        const Vec2 p = forcefields[i].pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // reaches nothing
        if (!in_limit(p)) return;  // usable_ stays false
        const std::int32_t x0 = field_cell(p.x - FIELD_INSERT_REACH), x1 = field_cell(p.x + FIELD_INSERT_REACH);
        const std::int32_t y0 = field_cell(p.y - FIELD_INSERT_REACH), y1 = field_cell(p.y + FIELD_INSERT_REACH);
        for (std::int32_t cy = y0; cy <= y1; ++cy) {
            for (std::int32_t cx = x0; cx <= x1; ++cx) cells.emplace_back(field_key(cx, cy), static_cast<std::uint32_t>(i));
        }
    }
    std::sort(cells.begin(), cells.end());
    for (const auto& [key, i] : cells) {
        keys_.push_back(key);
        positions_.push_back(i);
    }
    usable_ = true;
}

bool ForcefieldIndex::near(Vec2 p, std::span<const std::uint32_t>& out) const {
    if (!usable_ || !in_limit(p)) return false;
    const std::uint64_t key = field_key(field_cell(p.x), field_cell(p.y));
    const auto lo = std::lower_bound(keys_.begin(), keys_.end(), key);
    auto hi = lo;
    while (hi != keys_.end() && *hi == key) ++hi;
    out = std::span<const std::uint32_t>(positions_).subspan(static_cast<std::size_t>(lo - keys_.begin()),
                                                            static_cast<std::size_t>(hi - lo));
    return true;
}

bool hits_blocks(const Bullet& b, const player::collision::GridView& grid) {
    return grid.visit(b.pos, RADIUS, [&](float x0, float y0, float x1, float y1) {
        return player::collision::disc_touches_rect(b.pos.x, b.pos.y, x0, y0, x1, y1, RADIUS, RADIUS_SQUARED);
    });
}

bool hits_blocks(const Bullet& b, const blocks::Blocks& blocks) {
    return hits_blocks(b, player::collision::GridView(blocks));
}

}  // namespace skarvelons::world::bullet

namespace skarvelons::world::bullet::manager {

namespace {
// Moves the bullets that `taken` selects into the result, closing up the rest
// in place; both keep their order.
template <class Pred>
std::vector<Bullet> take_out(Manager& m, Pred taken) {
    std::vector<Bullet> out;
    auto& v = m.bullets;
    std::size_t keep = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (taken(v[i])) {
            out.push_back(std::move(v[i]));
        } else {
            if (keep != i) v[keep] = std::move(v[i]);
            ++keep;
        }
    }
    v.resize(keep);
    return out;
}
}  // namespace

std::vector<Bullet> collide_player(Manager& bullets, const player::Player& ship, player::PlayerId id,
                                   bool friendly_fire) {
    return take_out(bullets, [&](const Bullet& b) { return hits_ship(b, ship, id, friendly_fire); });
}

std::vector<Bullet> collide_blocks(Manager& bullets, const blocks::Blocks& blocks) {
    const player::collision::GridView grid(blocks);
    return take_out(bullets, [&](const Bullet& b) { return hits_blocks(b, grid); });
}

}  // namespace skarvelons::world::bullet::manager

namespace skarvelons::world {

std::vector<bullet::ActiveForcefield> get_forcefields(const World& world) {
    std::vector<bullet::ActiveForcefield> out;
    constexpr auto slot = static_cast<std::size_t>(Effect::Forcefield);
    for (const auto& [id, slots] : world.effects.effects) {
        if (!powerup::active_effects::running(slots[slot])) continue;
        auto it = world.players.find(id);
        if (it == world.players.end()) {
            log::debug("skarvelons::world::bullet", "forcefield without player, id = {}", id.value);
            continue;
        }
        out.push_back({it->second.team, id, it->second.pos, slots[slot].power});
    }
    return out;
}

}  // namespace skarvelons::world
