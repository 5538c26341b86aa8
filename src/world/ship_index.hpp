#pragma once
// The ships of one step by place, so that bullets and items ask only the
// ships near them instead of every ship. Answers are exactly those of a walk
// over all ships in ascending id order: a query yields the first ship (the
// lowest id) that a test accepts.

#include <cmath>
#include <cstdint>
#include <map>
#include <span>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "utils/fast_floor.hpp"
#include "utils/sse2.hpp"
#include "world/player/player.hpp"

namespace skarvelons::world {

class ShipIndex {
public:
    // Queries whose test can only accept ships within this distance on each
    // axis may use the grid; others walk all ships.
    static constexpr float MAX_REACH = 0.8f;

    struct Entry {
        player::PlayerId id;
        player::Player* ship;
        Vec2 pos;  // the ship's place, kept here so that a test of distance need not reach the ship
    };

    // Indexes the ships at their current places; they must not move while
    // the index is used.
    void build(std::map<player::PlayerId, player::Player>& players) {
        build(players, [](player::Player& ship) -> player::Player& { return ship; });
    }
    // The same for a map by id of records that each hold a ship, which
    // `ship_of` picks out (the client's predicted ships).
    template <class Records, class ShipOf>
    void build(Records& records, ShipOf&& ship_of) {
        ships_.clear();
        for (auto& [id, record] : records) {
            player::Player& ship = ship_of(record);
            ships_.push_back({id, &ship, ship.pos});
        }
        index();
    }

    std::span<const Entry> ships() const { return ships_; }

    // The position in ships() of the first ship, in ascending id order, for
    // which accept(entry) holds, or -1. `reach` bounds on each axis how far
    // from `p` an accepted ship can be.
    template <class Accept>
    int first(Vec2 p, float reach, Accept&& accept) const {
        if (!use_grid_ || !(reach <= MAX_REACH) || !(std::fabs(p.x) < LIMIT) || !(std::fabs(p.y) < LIMIT)) {
            for (std::size_t i = 0; i < ships_.size(); ++i) {
                if (accept(ships_[i])) return static_cast<int>(i);
            }
            return -1;
        }
        int best = -1;
        for (int i : loose_) {
            if ((best < 0 || i < best) && accept(ships_[static_cast<std::size_t>(i)])) best = i;
        }
        if (!occupied(fine(p.x), fine(p.y))) return best;
        // The cell's ships come in ascending order along the probe: the
        // first accepted is the answer. Those surely beyond reach are passed
        // over on the slot's copy of their place, without reading their entry.
        const float far = reach + SLACK;
        const std::uint32_t key = cell_key(cell(p.x), cell(p.y));
        for (std::size_t slot = hash(key);; slot = (slot + 1) & mask_) {
            const Slot& s = slots_[slot];
            if (s.ship < 0) break;
            if (s.key != key || !(std::fabs(s.pos.x - p.x) <= far) || !(std::fabs(s.pos.y - p.y) <= far)) continue;
            if (best >= 0 && s.ship > best) break;
            if (accept(ships_[static_cast<std::size_t>(s.ship)])) return s.ship;
        }
        return best;
    }

    // Asks the memory for what first(p, ...) will read first, ahead of the
    // query.
    void prefetch(Vec2 p) const {
        if (slots_.empty() || !(std::fabs(p.x) < LIMIT) || !(std::fabs(p.y) < LIMIT)) return;
        __builtin_prefetch(&slots_[hash(cell_key(cell(p.x), cell(p.y)))]);
    }

    // Whether first(p, reach, accept) with reach at most MAX_REACH surely
    // finds no ship because p's fine cell is near none; false when unsure.
    // Both cell floors are taken at once where SSE2 is there.
    bool none_near(Vec2 p) const {
        if (!use_grid_ || !loose_.empty() || !(std::fabs(p.x) < LIMIT) || !(std::fabs(p.y) < LIMIT)) return false;
#if defined(__SSE2__)
        const __m128 q = _mm_setr_ps(p.x, p.y, 0.0f, 0.0f);
        __m128i t = _mm_cvttps_epi32(q);
        t = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), q)));
        return !occupied(_mm_cvtsi128_si32(t), _mm_cvtsi128_si32(_mm_shuffle_epi32(t, 1)));
#else
        return !occupied(fine(p.x), fine(p.y));
#endif
    }

#if defined(__SSE2__)
    // none_near() for the four places (xs[i], ys[i]) at once: bit i is set
    // when place i surely finds no ship. No branch depends on the bits read.
    int none_near4(__m128 xs, __m128 ys) const {
        if (!use_grid_ || !loose_.empty()) return 0;
        const __m128 limit = _mm_set1_ps(LIMIT);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        const int inside = _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(_mm_and_ps(xs, magnitude), limit),
                                                      _mm_cmplt_ps(_mm_and_ps(ys, magnitude), limit)));
        namespace sse2 = utils::sse2;
        const __m128i cx = _mm_sub_epi32(utils::fast_floor4(xs), _mm_set1_epi32(x_min_));
        const __m128i cy = _mm_sub_epi32(utils::fast_floor4(ys), _mm_set1_epi32(y_min_));
        // Cells within the limit are small numbers: no lane overflows.
        const __m128i cols = _mm_set1_epi32(static_cast<std::int32_t>(cols_));
        const __m128i in_box = _mm_and_si128(sse2::in_range(cx, cols), sse2::in_range(cy, _mm_set1_epi32(static_cast<std::int32_t>(rows_))));
        int occupied = sse2::lanes(in_box);
        if (!bits_.empty() && occupied != 0) {
            const __m128i bit = _mm_and_si128(in_box, _mm_add_epi32(sse2::mul32(cy, cols), cx));
            alignas(16) std::uint32_t b[4];
            _mm_store_si128(reinterpret_cast<__m128i*>(b), bit);
            int set = 0;
            for (int i = 0; i < 4; ++i) set |= static_cast<int>((bits_[b[i] >> 6] >> (b[i] & 63)) & 1u) << i;
            occupied &= set;
        }
        const int none = ~occupied & 0xF;
        return none & inside;
    }
#endif

private:
    static constexpr float CELL = 2.0f;          // at least twice the insertion reach
    static constexpr float INSERT_REACH = 0.9f;  // MAX_REACH with room for rounding
    static constexpr float LIMIT = 100000.0f;    // beyond, float steps eat the margin
    // Room for rounding in the test of reach on a slot's copy of a place
    // (a few float steps at the limit).
    static constexpr float SLACK = 0.1f;

    // One (cell, ship) pair of an open-addressing table: the pairs of a cell
    // follow its hash in the order they went in, so ascending by ship.
    struct Slot {
        std::uint32_t key;
        std::int32_t ship;  // -1: empty
        Vec2 pos;           // the ship's place
    };

    static std::int32_t cell(float v) { return utils::fast_floor(v * 0.5f); }
    // The occupancy bits have cells of 1: a ship marks about half the area
    // that its coarse cells cover, so fewer places are left unsure.
    static std::int32_t fine(float v) { return utils::fast_floor(v); }
    // A quick no for fine cells that no ship's reach touches (most of them).
    bool occupied(std::int32_t cx, std::int32_t cy) const {
        if (cx < x_min_ || cx > x_max_ || cy < y_min_ || cy > y_max_) return false;
        if (bits_.empty()) return true;
        const auto bit = static_cast<std::size_t>(cy - y_min_) * cols_ + static_cast<std::size_t>(cx - x_min_);
        return (bits_[bit >> 6] >> (bit & 63)) & 1u;
    }
    // Cells 65,536 apart share a key (only in worlds far wider than any
    // map): a ship of the other cell is then one more candidate, beyond
    // reach, and passed over.
    static std::uint32_t cell_key(std::int32_t cx, std::int32_t cy) {
        return (static_cast<std::uint32_t>(cx) & 0xFFFFu) | (static_cast<std::uint32_t>(cy) << 16);
    }
    std::size_t hash(std::uint32_t key) const { return static_cast<std::size_t>((key * 0x9E3779B1u) >> shift_); }
    // Builds the grid over ships_, already filled in ascending id order.
    void index();
    void insert(std::uint32_t key, std::int32_t ship, Vec2 pos);

    std::vector<Entry> ships_;
    std::vector<int> loose_;  // ships not in the grid (positions that are not finite)
    std::vector<Slot> slots_;
    std::vector<std::uint64_t> bits_;  // one bit per fine cell of the bounding box, when it is small enough
    std::int32_t x_min_ = 0, x_max_ = -1, y_min_ = 0, y_max_ = -1;  // in fine cells
    std::size_t cols_ = 0, rows_ = 0;  // the bounding box's size in fine cells; 0 when no ship is in the grid
    std::size_t mask_ = 0;
    int shift_ = 32;
    bool use_grid_ = false;
};

}  // namespace skarvelons::world
