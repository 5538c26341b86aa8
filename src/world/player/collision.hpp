#pragma once
// Overlap of a ship's disc with the block grid, and the one disc-rectangle
// test that every rule uses (block cells, crates, flags, portals, zones).

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

#include "blocks/blocks.hpp"
#include "utils/fast_floor.hpp"
#include "utils/saturating.hpp"
#include "utils/sse2.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::player::collision {

// Whether a disc of radius r (r2 its square, as each rule states it) at
// (x, y) overlaps the rectangle [x0, x1] x [y0, y1]. All comparisons are
// strict: touching a face or a corner is not overlapping.
inline bool disc_touches_rect(float x, float y, float x0, float y0, float x1, float y1, float r, float r2) {
    if (x0 < x && x < x1 && y0 - r < y && y < y1 + r) return true;
    if (y0 < y && y < y1 && x0 - r < x && x < x1 + r) return true;
    const float cx = x > x0 ? x1 : x0;
    const float cy = y > y0 ? y1 : y0;
    const float dx = x - cx;
    const float dy = y - cy;
    return dx * dx + dy * dy < r2;
}

// The grid as the collision tests walk it. visit(centre, radius, f) calls
// f(x0, y0, x1, y1) for each solid cell of the range that
// Blocks::iter_range(centre, radius) yields, in its order and with the very
// same formulas for the range and the squares, until f answers true. It is
// the collision tests' hot path: the grid's numbers are taken once, there is
// no per-cell bookkeeping, and a power-of-two block size multiplies by its
// exact reciprocal in place of dividing (the quotient is the same).
class GridView {
public:
    explicit GridView(const blocks::Blocks& blocks)
        : cells_(blocks.cells.data()),
          w_(blocks.grid_size.x),
          h_(blocks.grid_size.y),
          bs_(static_cast<float>(blocks.block_size)),
          hw_(static_cast<float>(blocks.grid_size.x) * bs_ * 0.5f),
          hh_(static_cast<float>(blocks.grid_size.y) * bs_ * 0.5f),
          inv_(1.0f / bs_),
          pow2_(blocks.block_size != 0 && (blocks.block_size & (blocks.block_size - 1)) == 0),
          valid_(static_cast<std::uint64_t>(blocks.cells.size()) ==
                 static_cast<std::uint64_t>(w_) * static_cast<std::uint64_t>(h_)),
          small_grid_(static_cast<std::uint64_t>(w_) * static_cast<std::uint64_t>(h_) < (std::uint64_t{1} << 31)) {}

    template <class F>
    bool visit(Vec2 centre, float radius, F&& f) const {
        if (!valid_) return false;
        float qxl = (centre.x - radius) + hw_;
        float qxh = (centre.x + radius) + hw_;
        float qyl = (centre.y - radius) + hh_;
        float qyh = (centre.y + radius) + hh_;
        if (pow2_) {
            qxl *= inv_, qxh *= inv_, qyl *= inv_, qyh *= inv_;
        } else {
            qxl /= bs_, qxh /= bs_, qyl /= bs_, qyh /= bs_;
        }
        std::int64_t xl, xh, yl, yh;
        if (in_fast_range(qxl) && in_fast_range(qxh) && in_fast_range(qyl) && in_fast_range(qyh)) {
            xl = utils::fast_floor(qxl), xh = utils::fast_floor(qxh);
            yl = utils::fast_floor(qyl), yh = utils::fast_floor(qyh);
        } else {
            xl = slow_floor(qxl), xh = slow_floor(qxh), yl = slow_floor(qyl), yh = slow_floor(qyh);
        }
        xl = std::max<std::int64_t>(xl, 0);
        xh = std::min<std::int64_t>(xh, w_ - 1);
        yl = std::max<std::int64_t>(yl, 0);
        yh = std::min<std::int64_t>(yh, h_ - 1);
        if (xl >= w_ || xh < 0 || yl >= h_ || yh < 0 || xl > xh || yl > yh) return false;
        const float ox = static_cast<float>(xl) * bs_ - hw_;
        const float oy = static_cast<float>(yl) * bs_ - hh_;
        const std::uint8_t* row = cells_ + static_cast<std::size_t>(w_ * yl);
        for (std::int64_t j = yl; j <= yh; ++j, row += w_) {
            for (std::int64_t i = xl; i <= xh; ++i) {
                if (row[i] == 0) continue;
                const float y0 = static_cast<float>(j - yl) * bs_ + oy;
                const float x0 = static_cast<float>(i - xl) * bs_ + ox;
                if (f(x0, y0, x0 + bs_, y0 + bs_)) return true;
            }
        }
        return false;
    }

    // Whether visit(centre, radius, f) surely calls f for no cell, because
    // the range holds no solid cell; false when unsure. The range is found
    // with the very same formulas, four floors at once where SSE2 is there.
    bool clear_around(Vec2 centre, float radius) const {
        if (!valid_) return true;
#if defined(__SSE2__)
        __m128 q = _mm_add_ps(_mm_add_ps(_mm_setr_ps(centre.x, centre.x, centre.y, centre.y),
                                         _mm_setr_ps(-radius, radius, -radius, radius)),
                              _mm_setr_ps(hw_, hw_, hh_, hh_));
        q = pow2_ ? _mm_mul_ps(q, _mm_set1_ps(inv_)) : _mm_div_ps(q, _mm_set1_ps(bs_));
        const __m128 limit = _mm_set1_ps(utils::FAST_FLOOR_LIMIT);
        const __m128 fast = _mm_and_ps(_mm_cmpgt_ps(q, _mm_sub_ps(_mm_setzero_ps(), limit)), _mm_cmplt_ps(q, limit));
        if (_mm_movemask_ps(fast) != 0xF) return false;
        __m128i t = _mm_cvttps_epi32(q);
        t = _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), q)));
        alignas(16) std::int32_t r[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(r), t);
        std::int64_t xl = r[0], xh = r[1], yl = r[2], yh = r[3];
#else
        const float qxl = (centre.x - radius) + hw_, qxh = (centre.x + radius) + hw_;
        const float qyl = (centre.y - radius) + hh_, qyh = (centre.y + radius) + hh_;
        const float sxl = pow2_ ? qxl * inv_ : qxl / bs_, sxh = pow2_ ? qxh * inv_ : qxh / bs_;
        const float syl = pow2_ ? qyl * inv_ : qyl / bs_, syh = pow2_ ? qyh * inv_ : qyh / bs_;
        if (!in_fast_range(sxl) || !in_fast_range(sxh) || !in_fast_range(syl) || !in_fast_range(syh)) return false;
        std::int64_t xl = utils::fast_floor(sxl), xh = utils::fast_floor(sxh);
        std::int64_t yl = utils::fast_floor(syl), yh = utils::fast_floor(syh);
#endif
        xl = std::max<std::int64_t>(xl, 0);
        xh = std::min<std::int64_t>(xh, w_ - 1);
        yl = std::max<std::int64_t>(yl, 0);
        yh = std::min<std::int64_t>(yh, h_ - 1);
        if (xl >= w_ || xh < 0 || yl >= h_ || yh < 0 || xl > xh || yl > yh) return true;
        const std::uint8_t* row = cells_ + static_cast<std::size_t>(w_ * yl);
        if (xh - xl <= 1 && yh - yl <= 1) {
            // At most 2 x 2 cells (a bullet's range, nearly always): read
            // them all without a branch per cell, whose outcome is random.
            const std::uint8_t* top = row + (yh - yl) * w_;
            return (row[xl] | row[xh] | top[xl] | top[xh]) == 0;
        }
        for (std::int64_t j = yl; j <= yh; ++j, row += w_) {
            for (std::int64_t i = xl; i <= xh; ++i) {
                if (row[i] != 0) return false;
            }
        }
        return true;
    }

#if defined(__SSE2__)
    // clear_around() for the four centres (xs[i], ys[i]) at once: bit i is
    // set when centre i surely has no solid cell in its range. Ranges are
    // found with the same formulas; no branch depends on the cells read. A
    // range of at most 2 x 2 cells (a bullet's, whatever the block size) gets
    // clear_around's answer; a wider one is left unsure.
    int clear_around4(__m128 xs, __m128 ys, float radius) const {
        if (!valid_) return 0xF;
        if (!small_grid_) {
            // Ranges need more than 32 bits: one at a time.
            alignas(16) float x[4], y[4];
            _mm_store_ps(x, xs);
            _mm_store_ps(y, ys);
            int clear = 0;
            for (int i = 0; i < 4; ++i) clear |= static_cast<int>(clear_around({x[i], y[i]}, radius)) << i;
            return clear;
        }
        const __m128 r = _mm_set1_ps(radius);
        const __m128 hw = _mm_set1_ps(hw_), hh = _mm_set1_ps(hh_);
        __m128 qxl = _mm_add_ps(_mm_sub_ps(xs, r), hw), qxh = _mm_add_ps(_mm_add_ps(xs, r), hw);
        __m128 qyl = _mm_add_ps(_mm_sub_ps(ys, r), hh), qyh = _mm_add_ps(_mm_add_ps(ys, r), hh);
        if (pow2_) {
            const __m128 inv = _mm_set1_ps(inv_);
            qxl = _mm_mul_ps(qxl, inv), qxh = _mm_mul_ps(qxh, inv), qyl = _mm_mul_ps(qyl, inv), qyh = _mm_mul_ps(qyh, inv);
        } else {
            const __m128 bs = _mm_set1_ps(bs_);
            qxl = _mm_div_ps(qxl, bs), qxh = _mm_div_ps(qxh, bs), qyl = _mm_div_ps(qyl, bs), qyh = _mm_div_ps(qyh, bs);
        }
        const __m128 limit = _mm_set1_ps(utils::FAST_FLOOR_LIMIT);
        const __m128 below = _mm_sub_ps(_mm_setzero_ps(), limit);
        const auto fast = [&](__m128 q) { return _mm_and_ps(_mm_cmpgt_ps(q, below), _mm_cmplt_ps(q, limit)); };
        const int known = _mm_movemask_ps(_mm_and_ps(_mm_and_ps(fast(qxl), fast(qxh)), _mm_and_ps(fast(qyl), fast(qyh))));
        if (w_ == 0 || h_ == 0) return known;  // no cell to read: every range is empty
        namespace sse2 = utils::sse2;
        const __m128i zero = _mm_setzero_si128();
        const __m128i w = _mm_set1_epi32(static_cast<std::int32_t>(w_));
        const __m128i last_x = _mm_set1_epi32(static_cast<std::int32_t>(w_ - 1));
        const __m128i last_y = _mm_set1_epi32(static_cast<std::int32_t>(h_ - 1));
        const __m128i xl = sse2::max32(utils::fast_floor4(qxl), zero);
        const __m128i xh = sse2::min32(utils::fast_floor4(qxh), last_x);
        const __m128i yl = sse2::max32(utils::fast_floor4(qyl), zero);
        const __m128i yh = sse2::min32(utils::fast_floor4(qyh), last_y);
        // Clamped so, a range off the grid on any side ends before it starts.
        const __m128i empty = _mm_or_si128(_mm_cmpgt_epi32(xl, xh), _mm_cmpgt_epi32(yl, yh));
        const __m128i two = _mm_set1_epi32(2);
        const __m128i small = _mm_and_si128(_mm_cmplt_epi32(_mm_sub_epi32(xh, xl), two),
                                            _mm_cmplt_epi32(_mm_sub_epi32(yh, yl), two));
        // A range of at most 2 x 2 cells is read whole (its corners); any
        // other reads cell 0 four times and is left unsure.
        const __m128i read = _mm_andnot_si128(empty, small);
        const __m128i low = _mm_and_si128(read, _mm_add_epi32(sse2::mul32(yl, w), xl));
        const __m128i dx = _mm_and_si128(read, _mm_sub_epi32(xh, xl));
        const __m128i dy = _mm_and_si128(_mm_and_si128(read, _mm_cmpgt_epi32(yh, yl)), w);
        alignas(16) std::uint32_t a[4], b[4], c[4], d[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(a), low);
        _mm_store_si128(reinterpret_cast<__m128i*>(b), _mm_add_epi32(low, dx));
        _mm_store_si128(reinterpret_cast<__m128i*>(c), _mm_add_epi32(low, dy));
        _mm_store_si128(reinterpret_cast<__m128i*>(d), _mm_add_epi32(_mm_add_epi32(low, dy), dx));
        alignas(16) std::int32_t solid[4];
        for (int i = 0; i < 4; ++i) solid[i] = cells_[a[i]] | cells_[b[i]] | cells_[c[i]] | cells_[d[i]];
        const __m128i none = _mm_cmpeq_epi32(_mm_load_si128(reinterpret_cast<const __m128i*>(solid)), zero);
        const int clear = sse2::lanes(_mm_or_si128(empty, _mm_and_si128(small, none)));
        return clear & known;
    }
#endif

private:
    static bool in_fast_range(float q) { return q > -utils::FAST_FLOOR_LIMIT && q < utils::FAST_FLOOR_LIMIT; }
    // floor with saturation to 32 bits, NaN giving 0.
    static std::int64_t slow_floor(float q) { return utils::saturating_cast<std::int32_t>(std::floor(q)); }

    const std::uint8_t* cells_;
    std::int64_t w_, h_;
    float bs_, hw_, hh_, inv_;
    bool pow2_, valid_;
    bool small_grid_;  // every cell's place fits 31 bits
};

// Whether a ship at `pos` overlaps a solid cell.
bool colliding(const GridView& grid, Vec2 pos);
inline bool colliding(const blocks::Blocks& blocks, Vec2 pos) { return colliding(GridView(blocks), pos); }

// One unit normal per solid cell that a ship at `pos` overlaps, in the
// order of the grid's range; appended to `out`.
void block_normals(const GridView& grid, Vec2 pos, std::vector<Vec2>& out);

}  // namespace skarvelons::world::player::collision
