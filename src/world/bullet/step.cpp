#include "world/bullet/step.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <type_traits>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "utils/fast_floor.hpp"
#include "utils/sse2.hpp"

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
// Drag on the parts of the velocity across and along the firing direction.
inline Vec2 drag_of(Bullet& bullet, float abs_dt) {
    const Vec2 v = bullet.vel;
    const Vec2 d = bullet.dir;
    const Vec2 along = v.dot(d) * d;
    const Vec2 across = v - along;
    return drag(across, ACROSS_DRAG, abs_dt) + drag(along, ALONG_DRAG, abs_dt);
}

// The drag `a` plus the forcefield push. `each(f)` calls f(forcefield) for
// the forcefields to look at, in list order.
template <class Each>
[[gnu::always_inline]] inline Vec2 push(const Bullet& bullet, Vec2 a, Each each) {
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
    return a;
}

// The rest of the flight once the drag `a` is known: forcefield push,
// motion, age.
template <class Each>
[[gnu::always_inline]] inline bool push_and_move(Bullet& bullet, Vec2 a, bool any_forcefield, Each each, float dt) {
    const Vec2 v = bullet.vel;
    if (any_forcefield) a = push(bullet, a, each);
    bullet.vel = v + a * dt;
    bullet.pos = bullet.pos + bullet.vel * dt;
    bullet.time += dt;
    return bullet.time <= LIFETIME;
}

// Flight of one bullet.
template <class Each>
bool fly(Bullet& bullet, bool any_forcefield, Each each, float dt) {
    return push_and_move(bullet, drag_of(bullet, std::fabs(dt)), any_forcefield, each, dt);
}

// What fly_all() looks at after the flight.
struct NoLook {};
struct CloseLook {
    const ShipIndex& ships;
    const player::collision::GridView& grid;
};

#if defined(__SSE2__)
// drag() on four vectors at once, lane by lane the very same operations
// (SSE arithmetic and square roots round as the scalar ones do); the cap is
// computed everywhere and kept where the scalar branch would take it.
inline void drag4(__m128 vx, __m128 vy, float coefficient, __m128 abs_dt, __m128& ax, __m128& ay) {
    const __m128 c = _mm_set1_ps(coefficient);
    const __m128 speed = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(vx, vx), _mm_mul_ps(vy, vy)));
    const __m128 s = _mm_mul_ps(_mm_set1_ps(-coefficient), speed);
    const __m128 x = _mm_mul_ps(s, vx);
    const __m128 y = _mm_mul_ps(s, vy);
    const __m128 uncapped = _mm_cmplt_ps(_mm_mul_ps(_mm_mul_ps(c, speed), abs_dt), _mm_set1_ps(0.5f));
    if (_mm_movemask_ps(uncapped) == 0xF) {
        // No lane can be capped (bullets at their usual speeds): no roots
        // or divisions for the cap.
        ax = x;
        ay = y;
        return;
    }
    const __m128 a_len = _mm_sqrt_ps(_mm_add_ps(_mm_mul_ps(x, x), _mm_mul_ps(y, y)));
    const __m128 limit = _mm_div_ps(speed, abs_dt);
    const __m128 capped = _mm_andnot_ps(uncapped, _mm_cmplt_ps(limit, a_len));
    const __m128 q = _mm_div_ps(limit, a_len);
    ax = _mm_or_ps(_mm_and_ps(capped, _mm_mul_ps(x, q)), _mm_andnot_ps(capped, x));
    ay = _mm_or_ps(_mm_and_ps(capped, _mm_mul_ps(y, q)), _mm_andnot_ps(capped, y));
}

// What a CloseLook leaves unsure of for four bullets, one bit per lane: past
// their lifetime, maybe near a ship, maybe touching a block (see fly_all).
struct Doubts4 {
    int dead = 0;
    int near_ship = 0;
    int near_block = 0;
    int any() const { return dead | near_ship | near_block; }
};
// Four bullets after their flight, not yet stored: per bullet, its
// (pos, vel) and its (dir, damage, time) as laid out in the record.
struct Flown4 {
    __m128 head[4];
    __m128 rest[4];
    Doubts4 doubts;
};

// The flight of the four bullets b[0..3], lane by lane the very operations
// of fly(): the drag of all four at once, the forcefield push one by one for
// the lanes that have fields near, then the motion of all four.
template <class Look>
[[gnu::always_inline]] inline Flown4 fly4(const Bullet* b, std::span<const ActiveForcefield> forcefields,
                                          const ForcefieldIndex& index, float dt, const Look& look) {
    static_assert(offsetof(Bullet, vel) == offsetof(Bullet, pos) + 2 * sizeof(float));
    static_assert(offsetof(Bullet, dir) == offsetof(Bullet, vel) + 2 * sizeof(float));
    static_assert(offsetof(Bullet, damage) == offsetof(Bullet, dir) + 2 * sizeof(float));
    static_assert(offsetof(Bullet, time) == offsetof(Bullet, damage) + sizeof(float));
    // Lanes of the loads: (px, py, vx, vy) and (dx, dy, damage, time).
    __m128 px = _mm_loadu_ps(&b[0].pos.x), py = _mm_loadu_ps(&b[1].pos.x);
    __m128 vx = _mm_loadu_ps(&b[2].pos.x), vy = _mm_loadu_ps(&b[3].pos.x);
    _MM_TRANSPOSE4_PS(px, py, vx, vy);
    __m128 dx = _mm_loadu_ps(&b[0].dir.x), dy = _mm_loadu_ps(&b[1].dir.x);
    __m128 damage = _mm_loadu_ps(&b[2].dir.x), time = _mm_loadu_ps(&b[3].dir.x);
    _MM_TRANSPOSE4_PS(dx, dy, damage, time);

    const __m128 abs_dt = _mm_set1_ps(std::fabs(dt));
    const __m128 vd = _mm_add_ps(_mm_mul_ps(vx, dx), _mm_mul_ps(vy, dy));
    const __m128 along_x = _mm_mul_ps(vd, dx);
    const __m128 along_y = _mm_mul_ps(vd, dy);
    __m128 cx, cy, lx, ly;
    drag4(_mm_sub_ps(vx, along_x), _mm_sub_ps(vy, along_y), ACROSS_DRAG, abs_dt, cx, cy);
    drag4(along_x, along_y, ALONG_DRAG, abs_dt, lx, ly);
    __m128 ax = _mm_add_ps(cx, lx), ay = _mm_add_ps(cy, ly);

    if (!forcefields.empty()) {
        if (const int lanes = index.lanes_to_look(px, py); lanes != 0) {
            alignas(16) float xs[4], ys[4];
            _mm_store_ps(xs, ax);
            _mm_store_ps(ys, ay);
            for (int i = 0; i < 4; ++i) {
                if (((lanes >> i) & 1) == 0) continue;
                const std::span<const std::uint32_t> near = index.candidates(b[i].pos);
                const Vec2 a = push(b[i], {xs[i], ys[i]}, [&](auto f) {
                    for (std::uint32_t j : near) f(forcefields[j]);
                });
                xs[i] = a.x;
                ys[i] = a.y;
            }
            ax = _mm_load_ps(xs);
            ay = _mm_load_ps(ys);
        }
    }

    const __m128 step = _mm_set1_ps(dt);
    vx = _mm_add_ps(vx, _mm_mul_ps(ax, step));
    vy = _mm_add_ps(vy, _mm_mul_ps(ay, step));
    px = _mm_add_ps(px, _mm_mul_ps(vx, step));
    py = _mm_add_ps(py, _mm_mul_ps(vy, step));
    time = _mm_add_ps(time, step);

    Flown4 out;
    if constexpr (std::is_same_v<Look, CloseLook>) {
        out.doubts.dead = _mm_movemask_ps(_mm_cmpnle_ps(time, _mm_set1_ps(LIFETIME)));
        out.doubts.near_ship = ~look.ships.none_near4(px, py) & 0xF;
        out.doubts.near_block = ~look.grid.clear_around4(px, py, RADIUS) & 0xF;
    }
    _MM_TRANSPOSE4_PS(px, py, vx, vy);
    out.head[0] = px, out.head[1] = py, out.head[2] = vx, out.head[3] = vy;
    _MM_TRANSPOSE4_PS(dx, dy, damage, time);
    out.rest[0] = dx, out.rest[1] = dy, out.rest[2] = damage, out.rest[3] = time;
    return out;
}

// Stores the four flown bullets over b[0..3].
[[gnu::always_inline]] inline void store4(Bullet* b, const Flown4& f) {
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(&b[i].pos.x, f.head[i]);
        _mm_storeu_ps(&b[i].dir.x, f.rest[i]);
    }
}

// Stores the four bullets flown from src[0..3] at dst[0..3] (dst <= src; the
// ranges may overlap), their owners too: all is read before anything is
// written.
[[gnu::always_inline]] inline void move4(Bullet* dst, const Bullet* src, const Flown4& f) {
    static_assert(std::is_trivially_copyable_v<Bullet>);
    static_assert(sizeof(Bullet) == offsetof(Bullet, time) + sizeof(float) + 16);
    constexpr std::size_t OWNERS = offsetof(Bullet, time) + sizeof(float);
    __m128i owners[4];
    for (int i = 0; i < 4; ++i) {
        owners[i] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(reinterpret_cast<const char*>(&src[i]) + OWNERS));
    }
    for (int i = 0; i < 4; ++i) {
        _mm_storeu_ps(&dst[i].pos.x, f.head[i]);
        _mm_storeu_ps(&dst[i].dir.x, f.rest[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(reinterpret_cast<char*>(&dst[i]) + OWNERS), owners[i]);
    }
}
#endif

constexpr float FIELD_INSERT_REACH = 4.5f;  // the reach of 4 with room for rounding
constexpr float FIELD_LIMIT = ForcefieldIndex::LIMIT;
// Below this many forcefields the grid is not built.
constexpr std::size_t FIELDS_WITHOUT_GRID = 1;
// Beyond this many cells the grid is not built and every bullet looks at all.
constexpr std::size_t MAX_FIELD_CELLS = std::size_t{1} << 18;

std::int32_t field_cell(float v) { return ForcefieldIndex::cell(v); }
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

ForcefieldIndex::ForcefieldIndex(std::span<const ActiveForcefield> forcefields) { build(forcefields); }

void ForcefieldIndex::build(std::span<const ActiveForcefield> forcefields) {
    usable_ = false;
    all_.resize(forcefields.size());
    for (std::size_t i = 0; i < all_.size(); ++i) all_[i] = static_cast<std::uint32_t>(i);
    cols_ = 0;
    rows_ = 0;
    if (forcefields.size() < FIELDS_WITHOUT_GRID) return;
    // The cells each field can reach, first as a bounding box.
    std::int32_t x_min = std::numeric_limits<std::int32_t>::max(), y_min = x_min;
    std::int32_t x_max = std::numeric_limits<std::int32_t>::min(), y_max = x_max;
    bool any = false;
    for (const ActiveForcefield& ff : forcefields) {
        const Vec2 p = ff.pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;  // reaches nothing
        if (!in_limit(p)) return;                                  // every bullet looks at all
        any = true;
        x_min = std::min(x_min, field_cell(p.x - FIELD_INSERT_REACH));
        x_max = std::max(x_max, field_cell(p.x + FIELD_INSERT_REACH));
        y_min = std::min(y_min, field_cell(p.y - FIELD_INSERT_REACH));
        y_max = std::max(y_max, field_cell(p.y + FIELD_INSERT_REACH));
    }
    if (any) {
        const auto cols = static_cast<std::size_t>(x_max - x_min) + 1;
        const auto rows = static_cast<std::size_t>(y_max - y_min) + 1;
        if (cols * rows > MAX_FIELD_CELLS) return;
        x0_ = x_min;
        y0_ = y_min;
        cols_ = static_cast<std::uint32_t>(cols);
        rows_ = static_cast<std::uint32_t>(rows);
    }
    // Counting sort by cell: fields enter each cell's list in list order.
    const std::size_t cells = static_cast<std::size_t>(cols_) * rows_;
    starts_.assign(cells + 1, 0);
    const auto each_cell = [&](auto f) {
        for (std::size_t i = 0; i < forcefields.size(); ++i) {
            const Vec2 p = forcefields[i].pos;
            if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
            const std::int32_t x0 = field_cell(p.x - FIELD_INSERT_REACH), x1 = field_cell(p.x + FIELD_INSERT_REACH);
            const std::int32_t y0 = field_cell(p.y - FIELD_INSERT_REACH), y1 = field_cell(p.y + FIELD_INSERT_REACH);
            for (std::int32_t cy = y0; cy <= y1; ++cy) {
                for (std::int32_t cx = x0; cx <= x1; ++cx) {
                    f(static_cast<std::size_t>(cy - y0_) * cols_ + static_cast<std::size_t>(cx - x0_),
                      static_cast<std::uint32_t>(i));
                }
            }
        }
    };
    each_cell([&](std::size_t c, std::uint32_t) { ++starts_[c + 1]; });
    for (std::size_t c = 0; c < cells; ++c) starts_[c + 1] += starts_[c];
    positions_.resize(starts_[cells]);
    fill_.assign(starts_.begin(), starts_.end() - 1);
    each_cell([&](std::size_t c, std::uint32_t i) { positions_[fill_[c]++] = i; });
    occupied_.resize(cells);
    for (std::size_t c = 0; c < cells; ++c) occupied_[c] = starts_[c + 1] != starts_[c] ? 1 : 0;
    usable_ = true;
}


namespace {
// What the look leaves unsure of for one bullet.
struct Doubt {
    bool dead = false;        // past its lifetime
    bool near_ship = false;   // may hit a ship
    bool near_block = false;  // may touch a block
    bool any() const { return dead || near_ship || near_block; }
};

#if defined(__SSE2__)
inline Doubt lane(const Doubts4& d, std::size_t i) {
    return {((d.dead >> i) & 1) != 0, ((d.near_ship >> i) & 1) != 0, ((d.near_block >> i) & 1) != 0};
}
#endif

// What fly_each() does with the look's answer.
struct NoSink {
#if defined(__SSE2__)
    void group(Bullet* all, std::size_t k, const Flown4& f) { store4(all + k, f); }
#endif
    void one(Bullet*, std::size_t, Doubt) {}
    void finish(Bullet*) {}
};

// Lists the bullets to look at again, ascending.
struct ListSink {
    std::uint32_t* out;
    std::size_t n = 0;
#if defined(__SSE2__)
    void group(Bullet* all, std::size_t k, const Flown4& f) {
        store4(all + k, f);
        const int again = f.doubts.any();
        // Appended without a branch on the answer, whose outcome is random.
        for (std::size_t i = 0; i < 4; ++i) {
            out[n] = static_cast<std::uint32_t>(k + i);
            n += static_cast<std::size_t>((again >> i) & 1);
        }
    }
#endif
    void one(Bullet*, std::size_t k, Doubt d) {
        out[n] = static_cast<std::uint32_t>(k);
        n += d.any() ? 1 : 0;
    }
    void finish(Bullet*) {}
};

// Settles each bullet the look left unsure of at once (see fly_and_hit) and
// closes the bullets that stay up to `keep`, while they are still in cache.
struct SettleSink {
    const ShipIndex& ships;
    const player::collision::GridView& grid;
    bool friendly_fire;
    std::vector<std::pair<int, Bullet>>& hits;
    std::vector<Bullet>* impacts;
    std::size_t keep = 0;

    // Whether the bullet stays. Only the tests the look left open are made:
    // a ship the look finds none near cannot be hit, nor a block it finds
    // none around touched.
    [[gnu::noinline]] bool stays(Bullet& b, Doubt d) const {
        if (d.dead) return false;
        if (d.near_ship) {
            // The distance first, from the index's copy of the place: most
            // ships asked are out of reach, and their records are far apart.
            const int ship = ships.first(b.pos, SHIP_REACH, [&](const ShipIndex::Entry& e) {
                return (b.pos - e.pos).length_squared() < SHIP_HIT_DISTANCE_SQUARED &&
                       hits_ship(b, *e.ship, e.id, friendly_fire);
            });
            if (ship >= 0) {
                hits.emplace_back(ship, b);
                return false;
            }
        }
        if (!d.near_block) return true;
        const bool blocked = grid.visit(b.pos, RADIUS, [&](float x0, float y0, float x1, float y1) {
            return player::collision::disc_touches_rect(b.pos.x, b.pos.y, x0, y0, x1, y1, RADIUS, RADIUS_SQUARED);
        });
        if (!blocked) return true;
        if (impacts != nullptr) impacts->push_back(b);
        return false;
    }
#if defined(__SSE2__)
    // A group with bullets to settle waits until the next group has flown,
    // so that the ship slots asked for are in cache by then.
    bool waiting = false;
    std::size_t waiting_k = 0;
    Doubts4 waiting_doubts{};

    void group(Bullet* all, std::size_t k, const Flown4& f) {
        finish(all);
        if (f.doubts.any() == 0) {
            // All four stay: written straight to their closed-up places.
            move4(all + keep, all + k, f);
            keep += 4;
            return;
        }
        store4(all + k, f);
        for (std::size_t i = 0; i < 4; ++i) {
            if (((f.doubts.near_ship >> i) & 1) != 0) ships.prefetch(all[k + i].pos);
        }
        waiting = true;
        waiting_k = k;
        waiting_doubts = f.doubts;
    }
    // Settles the waiting group.
    void finish(Bullet* all) {
        if (!waiting) return;
        waiting = false;
        for (std::size_t i = 0; i < 4; ++i) one(all, waiting_k + i, lane(waiting_doubts, i));
    }
#else
    void finish(Bullet*) {}
#endif
    // Inlined: most bullets of a group with doubts have none of their own.
    [[gnu::always_inline]] void one(Bullet* all, std::size_t k, Doubt d) {
        if (d.any() && !stays(all[k], d)) return;
        if (keep != k) all[keep] = all[k];
        ++keep;
    }
};

template <class Look, class Sink>
void fly_each(std::span<Bullet> bullets, std::span<const ActiveForcefield> forcefields, const ForcefieldIndex& index,
              float dt, const Look& look, Sink& sink) {
    constexpr bool LOOK = std::is_same_v<Look, CloseLook>;
    std::size_t k = 0;
#if defined(__SSE2__)
    for (; k + 4 <= bullets.size(); k += 4) sink.group(bullets.data(), k, fly4(&bullets[k], forcefields, index, dt, look));
#endif
    sink.finish(bullets.data());
    const float abs_dt = std::fabs(dt);
    for (; k < bullets.size(); ++k) {
        Bullet& b = bullets[k];
        const std::span<const std::uint32_t> near = index.candidates(b.pos);
        push_and_move(
            b, drag_of(b, abs_dt), !near.empty(),
            [&](auto f) {
                for (std::uint32_t i : near) f(forcefields[i]);
            },
            dt);
        if constexpr (LOOK) {
            sink.one(bullets.data(), k,
                     {!(b.time <= LIFETIME), !look.ships.none_near(b.pos), !look.grid.clear_around(b.pos, RADIUS)});
        }
    }
}
}  // namespace

void fly_all(std::span<Bullet> bullets, std::span<const ActiveForcefield> forcefields, const ForcefieldIndex& index,
             float dt) {
    NoSink sink;
    fly_each(bullets, forcefields, index, dt, NoLook{}, sink);
}

void fly_all(std::span<Bullet> bullets, std::span<const ActiveForcefield> forcefields, const ForcefieldIndex& index,
             float dt, const ShipIndex& ships, const player::collision::GridView& grid,
             std::vector<std::uint32_t>& unsure) {
    unsure.resize(bullets.size());
    ListSink sink{unsure.data()};
    fly_each(bullets, forcefields, index, dt, CloseLook{ships, grid}, sink);
    unsure.resize(sink.n);
}

void fly_and_hit(std::vector<Bullet>& bullets, std::span<const ActiveForcefield> forcefields,
                 const ForcefieldIndex& index, float dt, const ShipIndex& ships,
                 const player::collision::GridView& grid, bool friendly_fire, std::vector<std::pair<int, Bullet>>& hits,
                 std::vector<Bullet>* impacts) {
    SettleSink sink{ships, grid, friendly_fire, hits, impacts};
    fly_each(std::span<Bullet>(bullets), forcefields, index, dt, CloseLook{ships, grid}, sink);
    bullets.resize(sink.keep);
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

void get_forcefields(const World& world, std::vector<bullet::ActiveForcefield>& out,
                    std::vector<PlayerId>& missing) {
    out.clear();
    namespace ae = powerup::active_effects;
    for (const auto& [id, slots] : world.effects.effects) {
        const ae::EffectInfo& forcefield = ae::slot(slots, Effect::Forcefield);
        if (!ae::running(forcefield)) continue;
        auto it = world.players.find(id);
        if (it == world.players.end()) {
            missing.push_back(id);
            continue;
        }
        out.push_back({it->second.team, id, it->second.pos, forcefield.power});
    }
}

std::vector<bullet::ActiveForcefield> get_forcefields(const World& world) {
    std::vector<bullet::ActiveForcefield> out;
    std::vector<PlayerId> missing;
    get_forcefields(world, out, missing);
    return out;
}

}  // namespace skarvelons::world
