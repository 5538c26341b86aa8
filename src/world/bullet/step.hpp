#pragma once
// How bullets fly, are bent away by forcefields, run out, and hit ships and
// blocks. The same on server and client, and in the client's prediction.

#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <span>
#include <vector>

#include "blocks/blocks.hpp"
#include "utils/fast_floor.hpp"
#include "utils/sse2.hpp"
#include "world/bullet/bullet.hpp"
#include "world/bullet/manager.hpp"
#include "world/player/collision.hpp"
#include "world/player/player.hpp"
#include "world/ship_index.hpp"
#include "world/world.hpp"

namespace skarvelons::world::bullet {

inline constexpr float RADIUS = 0.125f;
inline constexpr float RADIUS_SQUARED = 0.015625f;
inline constexpr float LIFETIME = 6.0f;
// (ship radius + bullet radius) squared: a ship hit is strictly closer.
inline constexpr float SHIP_HIT_DISTANCE_SQUARED = 0.32607645f;
inline constexpr float FORCEFIELD_REACH_SQUARED = 16.0f;
// Ship radius + bullet radius: no ship farther than this on an axis is hit.
inline constexpr float SHIP_REACH = 0.57103103f;

// A ship whose forcefield runs, as the bullets of one step see it.
struct ActiveForcefield {
    std::optional<team::TeamId> team;
    player::PlayerId player;
    Vec2 pos;
    float power = 0.0f;
};

// One step of length dt (drag, forcefield push, motion, age). False once the
// bullet has lived more than 6 s: the caller removes it.
bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, float dt);
// The same with only the forcefields at these positions of the list
// (ascending), which must include every one within reach of the bullet.
bool update(Bullet& bullet, std::span<const ActiveForcefield> forcefields, std::span<const std::uint32_t> near,
            float dt);

// The forcefields of one step by place (a coarse grid over the cells they
// reach), so that a bullet looks only at those that can reach it.
class ForcefieldIndex {
public:
    ForcefieldIndex() = default;
    explicit ForcefieldIndex(std::span<const ActiveForcefield> forcefields);
    // Indexes these forcefields, reusing the storage of the last step.
    void build(std::span<const ActiveForcefield> forcefields);
    // Positions in the list of the forcefields that may reach p, ascending;
    // false when every forcefield must be looked at.
    bool near(Vec2 p, std::span<const std::uint32_t>& out) const {
        if (!usable_ || !(std::fabs(p.x) < LIMIT) || !(std::fabs(p.y) < LIMIT)) return false;
        const std::int64_t cx = static_cast<std::int64_t>(cell(p.x)) - x0_;
        const std::int64_t cy = static_cast<std::int64_t>(cell(p.y)) - y0_;
        if (cx < 0 || cy < 0 || cx >= cols_ || cy >= rows_) {
            out = {};
            return true;
        }
        const std::size_t c = static_cast<std::size_t>(cy) * cols_ + static_cast<std::size_t>(cx);
        out = std::span<const std::uint32_t>(positions_.data() + starts_[c], starts_[c + 1] - starts_[c]);
        return true;
    }
    // The positions that p must look at: near() or else the whole list.
    std::span<const std::uint32_t> candidates(Vec2 p) const {
        std::span<const std::uint32_t> out;
        return near(p, out) ? out : std::span<const std::uint32_t>(all_);
    }

#if defined(__SSE2__)
    // For the four places (xs[i], ys[i]): bit i is set when candidates() of
    // place i is not empty (some forcefield to look at, or the whole list).
    int lanes_to_look(__m128 xs, __m128 ys) const {
        if (!usable_) return all_.empty() ? 0 : 0xF;
        const __m128 limit = _mm_set1_ps(LIMIT);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(xs, magnitude), limit),
                                                      _mm_cmplt_ps(_mm_and_ps(ys, magnitude), limit)));
        // Places beyond the limit look at the whole list.
        const int look = 0xF & ~inside;
        if (cols_ == 0 || rows_ == 0) return look;
        namespace sse2 = utils::sse2;
        const __m128 eighth = _mm_set1_ps(0.125f);
        // Places within the limit have small cell numbers: no lane overflows.
        const __m128i cx = _mm_sub_epi32(utils::fast_floor4(_mm_mul_ps(xs, eighth)), _mm_set1_epi32(x0_));
        const __m128i cy = _mm_sub_epi32(utils::fast_floor4(_mm_mul_ps(ys, eighth)), _mm_set1_epi32(y0_));
        const __m128i cols = _mm_set1_epi32(static_cast<std::int32_t>(cols_));
        const __m128i in = _mm_and_si128(sse2::in_range(cx, cols),
                                         sse2::in_range(cy, _mm_set1_epi32(static_cast<std::int32_t>(rows_))));
        const int in_grid = sse2::lanes(in) & inside;
        if (in_grid == 0) return look;
        alignas(16) std::uint32_t c[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_and_si128(in, _mm_add_epi32(sse2::mul32(cy, cols), cx)));
        int any = 0;
        for (int i = 0; i < 4; ++i) any |= static_cast<int>(occupied_[c[i]]) << i;
        return look | (any & in_grid);
    }
#endif

    // Beyond this distance from the origin float steps eat the margin.
    static constexpr float LIMIT = 100000.0f;
    // Cells are 8 wide: a power of two, so the cell of a place is an exact product.
    static std::int32_t cell(float v) { return utils::fast_floor(v * 0.125f); }

private:
    std::vector<std::uint32_t> all_;        // 0, 1, ... one per forcefield
    std::vector<std::uint32_t> starts_;     // per cell, where its positions begin; one more at the end
    std::vector<std::uint32_t> positions_;  // ascending within each cell
    std::vector<std::uint32_t> fill_;
    std::vector<std::uint8_t> occupied_;    // per cell, 1 when some field reaches it
    std::int32_t x0_ = 0, y0_ = 0;
    std::uint32_t cols_ = 0, rows_ = 0;
    bool usable_ = false;
};

// One step of every bullet's flight, exactly as update() one by one would
// give; the caller drops those whose time is now above LIFETIME.
void fly_all(std::span<Bullet> bullets, std::span<const ActiveForcefield> forcefields, const ForcefieldIndex& index,
             float dt);

// fly_all(), and then a quick look at each bullet's new place: `unsure`
// gets, ascending, the positions of the bullets that may need the full
// tests of the step: every one whose time is now above LIFETIME, that may hit
// a ship (ShipIndex::none_near unsure) or may touch a block
// (GridView::clear_around unsure). A bullet not listed surely flies on.
void fly_all(std::span<Bullet> bullets, std::span<const ActiveForcefield> forcefields, const ForcefieldIndex& index,
             float dt, const ShipIndex& ships, const player::collision::GridView& grid,
             std::vector<std::uint32_t>& unsure);

// One step of every bullet, as fly_all() with its look and then the full
// tests of each bullet the look leaves unsure of, in bullet order: one past
// its lifetime goes; one that hits ships goes to `hits` with the position in
// ships.ships() of the lowest-id ship it hits; one that touches a block goes
// to `impacts` (when given). The bullets that stay keep their order.
void fly_and_hit(std::vector<Bullet>& bullets, std::span<const ActiveForcefield> forcefields,
                 const ForcefieldIndex& index, float dt, const ShipIndex& ships,
                 const player::collision::GridView& grid, bool friendly_fire, std::vector<std::pair<int, Bullet>>& hits,
                 std::vector<Bullet>* impacts);

// Whether the bullet hits the ship: strictly within reach, not the ship's own
// bullet, and not spared as a bullet of the ship's team.
inline bool hits_ship(const Bullet& b, const player::Player& ship, player::PlayerId id, bool friendly_fire) {
    if (!((b.pos - ship.pos).length_squared() < SHIP_HIT_DISTANCE_SQUARED)) return false;
    if (b.player_owner.has_value() && *b.player_owner == id) return false;
    return !ship.team.has_value() || !b.team_owner.has_value() || *ship.team != *b.team_owner || friendly_fire;
}

// Whether the bullet touches a solid block.
bool hits_blocks(const Bullet& b, const blocks::Blocks& blocks);
bool hits_blocks(const Bullet& b, const player::collision::GridView& grid);

}  // namespace skarvelons::world::bullet

namespace skarvelons::world::bullet::manager {

// Takes out the bullets that hit this ship, in their order.
std::vector<Bullet> collide_player(Manager& bullets, const player::Player& ship, player::PlayerId id,
                                   bool friendly_fire);

// Takes out the bullets that touch a solid block, in their order.
std::vector<Bullet> collide_blocks(Manager& bullets, const blocks::Blocks& blocks);

}  // namespace skarvelons::world::bullet::manager

namespace skarvelons::world {

// One entry per ship whose forcefield runs, in ascending id order. An effect
// entry without its player (data from a peer that breaks the world's rule)
// is skipped.
std::vector<bullet::ActiveForcefield> get_forcefields(const World& world);
// The same into `out`, reusing its storage; the ids of such entries go to `missing`.
void get_forcefields(const World& world, std::vector<bullet::ActiveForcefield>& out,
                     std::vector<PlayerId>& missing);

}  // namespace skarvelons::world
