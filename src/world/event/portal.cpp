/*
 * Carries ships between portals. A position is expressed relative to the source rectangle per
 * axis, turned and mirrored as the link says, then laid back onto the target rectangle. pass walks
 * the ships in id order beside the marks map. A ship that came through must touch no eligible
 * portal for a step before it can pass again. A blocked landing falls back toward the target's
 * centre. The entrance tests let item placement keep off portals that have links.
 */
#include "world/event/portal.hpp"

#include <cmath>

#include "world/player/collision.hpp"

namespace skarvelons::world::event::portal {

namespace {
using player::collision::disc_touches_rect;

// The centre of [lo, hi], computed in double precision and narrowed.
float centre(float lo, float hi) {
    // Summing in double keeps lo + hi from rounding or overflowing in float before halving.
    return static_cast<float>((static_cast<double>(lo) + static_cast<double>(hi)) / 2.0);
}

// The place of p relative to [lo, hi]: -0.5 to 0.5 inside, the distance
// beyond an edge outside. A portal of no extent on this axis gives its
// centre (dividing by its zero extent would give no number).
float relative(float p, float lo, float hi) {
    // With lo 0 and hi 4: p -1 gives -1.5, p 6 gives 2.5, and p 3 gives (3 - 2) / 4 = 0.25. Only
    // the inside is scaled; the distance outside an edge is kept as it is.
    if (p < lo) return (p - lo) - 0.5f;
    if (p > hi) return (p - hi) + 0.5f;
    const float extent = hi - lo;
    if (extent == 0.0f) return 0.0f;
    return (p - centre(lo, hi)) / extent;
}

// Inverse of relative on the target: with lo 10 and hi 12, -1.5 gives 9, 0.25 gives 2 × 0.25 + 11
// = 11.5, and 2.5 gives 14.
float absolute(float v, float lo, float hi) {
    if (v < -0.5f) return (lo + v) + 0.5f;
    if (v >= -0.5f && v <= 0.5f) return (hi - lo) * v + centre(lo, hi);
    return (hi + v) - 0.5f;
}

bool free_place(Vec2 p, Vec2 limit, const blocks::Blocks& blocks) {
    return !player::collision::colliding(blocks, p) && std::fabs(p.x) <= limit.x && std::fabs(p.y) <= limit.y;
}
}  // namespace

// Quarter turns counterclockwise; the default branch serves D270 and any other value.
Vec2 rotate(Vec2 v, Rotation rotation) {
    switch (rotation) {
        case Rotation::D0: return v;
        case Rotation::D90: return {-v.y, v.x};
        case Rotation::D180: return {-v.x, -v.y};
        default: return {v.y, -v.x};
    }
}

// Rotation comes before the flips, and both act on relative coordinates, so rectangles of
// different sizes still map edge to edge.
Vec2 map_position(Vec2 p, const Portal& from, const Portal& to, const PortalLink& link) {
    Vec2 rel{relative(p.x, from.min.x, from.max.x), relative(p.y, from.min.y, from.max.y)};
    rel = rotate(rel, link.rotation);
    if (link.flip_x) rel.x = -rel.x;
    if (link.flip_y) rel.y = -rel.y;
    return {absolute(rel.x, to.min.x, to.max.x), absolute(rel.y, to.min.y, to.max.y)};
}

// Strict comparisons: a square that only meets an edge does not count.
bool PortalManager::square_on_entrance(Vec2 p, float h) const {
    for (const Portal& s : portals) {
        if (s.out.empty()) continue;
        if (p.x - h < s.max.x && p.x + h > s.min.x && p.y - h < s.max.y && p.y + h > s.min.y) return true;
    }
    return false;
}

bool PortalManager::disc_on_entrance(Vec2 p, float r, float r2) const {
    for (const Portal& s : portals) {
        if (s.out.empty()) continue;
        if (disc_touches_rect(p.x, p.y, s.min.x, s.min.y, s.max.x, s.max.y, r, r2)) return true;
    }
    return false;
}

std::vector<WorldEvent> PortalManager::pass(const World& world, const blocks::Blocks& blocks, Rng& rng) {
    // Ships and marks are both in id order: one walk over the two drops the
    // marks of players that left and sets every ship's (a game steps this
    // 240 times a second).
    auto mark_at = marks.begin();
    // The ship's centre must stay within half the world size less the ship radius on each axis.
    const Vec2 limit{world.config.size.x / 2.0f - player::RADIUS, world.config.size.y / 2.0f - player::RADIUS};
    std::vector<WorldEvent> gathered;
    for (const auto& [id, ship] : world.players) {
        while (mark_at != marks.end() && mark_at->first < id) mark_at = marks.erase(mark_at);
        const bool has_mark = mark_at != marks.end() && mark_at->first == id;
        const Vec2 p = ship.pos;
        bool mark = false;
        for (const Portal& s : portals) {
            if (s.out.empty()) continue;
            if (!disc_touches_rect(p.x, p.y, s.min.x, s.min.y, s.max.x, s.max.y, player::RADIUS,
                                   player::RADIUS_SQUARED)) {
                continue;
            }
            // A team-only portal is ignored entirely for other teams, so it does not set their
            // mark.
            if (s.team_only.has_value() && ship.team != s.team_only) continue;
            mark = true;
            if (has_mark && mark_at->second) break;  // not yet out of the portals since the last passage

            // The generator is drawn from only on an actual passage.
            const std::uint32_t o = rng.next_u32();
            const PortalLink& link = s.out[o % s.out.size()];
            if (link.index >= portals.size()) break;  // never made by the set-up
            const Portal& d = portals[static_cast<std::size_t>(link.index)];
            const Vec2 q = map_position(p, s, d, link);
            Vec2 place = q;
            // If the target centre is blocked too, the ship is still placed at the centre.
            if (!free_place(q, limit, blocks)) {
                const Vec2 c{(d.min.x + d.max.x) * 0.5f, (d.min.y + d.max.y) * 0.5f};
                place = c;
                if (free_place(c, limit, blocks)) {
                    float lo = 0.0f;
                    float hi = 1.0f;
                    // Sixteen halvings between the centre (0) and q (1); lo only moves to
                    // fractions tested free, so the place is the centre or a tested free point
                    // within 1/65536 of the boundary found.
                    for (int i = 0; i < 16; ++i) {
                        const auto m = static_cast<float>((static_cast<double>(hi) + static_cast<double>(lo)) / 2.0);
                        const Vec2 t = c + (q - c) * m;
                        if (free_place(t, limit, blocks)) {
                            lo = m;
                        } else {
                            hi = m;
                        }
                    }
                    place = c + (q - c) * lo;
                }
            }
            gathered.push_back(PlayerPos{id, place, MoveKind::Teleport});
            // The velocity is turned but never flipped. An event is sent only when the link
            // changes it.
            const Vec2 v = rotate(ship.vel, link.rotation);
            if (link.rotation != Rotation::D0 || !(link.vel_scl == Vec2{1.0f, 1.0f}) ||
                !(link.vel_off == Vec2{0.0f, 0.0f})) {
                gathered.push_back(PlayerVel{id, link.vel_scl * v + link.vel_off});
            }
            // At most one passage per ship per step.
            break;
        }
        // The mark records whether the ship touched an eligible portal this step; new players are
        // inserted at the walk position.
        if (has_mark) {
            mark_at->second = mark;
            ++mark_at;
        } else {
            marks.emplace_hint(mark_at, id, mark);
        }
    }
    // Marks past the last ship belong to departed players.
    marks.erase(mark_at, marks.end());
    return gathered;
}

}  // namespace skarvelons::world::event::portal
