/*
 * Builds a spatial index of ship positions. index() chooses between a plain walk over all ships
 * and a grid; the walk is used below GRID_FROM ships, or when any finite ship lies at or beyond
 * LIMIT. In the grid, each finite ship goes into an open-addressed hash table under every cell its
 * INSERT_REACH box touches. A bit map over the fine cells of the ships' bounding box marks those
 * within reach of some ship. Ships with non-finite positions are kept aside in loose_.
 */
#include "world/ship_index.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace skarvelons::world {

namespace {
// Below this many ships a walk over all of them is as quick as the grid.
constexpr std::size_t GRID_FROM = 8;
// The occupancy bits of the ships' bounding box are kept up to this size.
constexpr std::size_t MAX_BITS = std::size_t{1} << 20;
}  // namespace

void ShipIndex::index() {
    loose_.clear();
    use_grid_ = ships_.size() >= GRID_FROM;
    for (const Entry& e : ships_) {
        const Vec2 p = e.pos;
        // A single finite ship at or beyond LIMIT on either axis turns the grid off for all ships.
        if (std::isfinite(p.x) && std::isfinite(p.y) && !(std::fabs(p.x) < LIMIT && std::fabs(p.y) < LIMIT)) {
            use_grid_ = false;
        }
    }
    if (!use_grid_) {
        slots_.clear();
        return;
    }

    // A power of two, at least 64 and at least 8 slots per ship: 10 ships need 80, giving 128
    // slots, mask 127 and shift 25.
    const std::size_t capacity = std::bit_ceil(std::max<std::size_t>(64, ships_.size() * 8));
    // A negative ship marks a free slot.
    slots_.assign(capacity, Slot{0, -1, {}});
    mask_ = capacity - 1;
    shift_ = 32 - std::countr_zero(capacity);
    x_min_ = y_min_ = std::numeric_limits<std::int32_t>::max();
    x_max_ = y_max_ = std::numeric_limits<std::int32_t>::min();
    for (std::size_t i = 0; i < ships_.size(); ++i) {
        const Vec2 p = ships_[i].pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) {
            loose_.push_back(static_cast<int>(i));
            continue;
        }
        x_min_ = std::min(x_min_, fine(p.x - INSERT_REACH));
        x_max_ = std::max(x_max_, fine(p.x + INSERT_REACH));
        y_min_ = std::min(y_min_, fine(p.y - INSERT_REACH));
        y_max_ = std::max(y_max_, fine(p.y + INSERT_REACH));
        const std::int32_t x0 = cell(p.x - INSERT_REACH), x1 = cell(p.x + INSERT_REACH);
        const std::int32_t y0 = cell(p.y - INSERT_REACH), y1 = cell(p.y + INSERT_REACH);
        for (std::int32_t cy = y0; cy <= y1; ++cy) {
            for (std::int32_t cx = x0; cx <= x1; ++cx) insert(cell_key(cx, cy), static_cast<std::int32_t>(i), p);
        }
    }
    bits_.clear();
    cols_ = rows_ = 0;
    if (x_min_ > x_max_) return;  // no ship in the grid
    cols_ = static_cast<std::size_t>(x_max_ - x_min_) + 1;
    rows_ = static_cast<std::size_t>(y_max_ - y_min_) + 1;
    // Above MAX_BITS cells, the bit map stays empty while cols_ and rows_ remain set.
    if (cols_ * rows_ > MAX_BITS) return;
    // Rounded up to whole 64-bit words.
    bits_.assign((cols_ * rows_ + 63) / 64, 0);
    for (const Entry& e : ships_) {
        const Vec2 p = e.pos;
        if (!std::isfinite(p.x) || !std::isfinite(p.y)) continue;
        const std::int32_t x0 = fine(p.x - INSERT_REACH), x1 = fine(p.x + INSERT_REACH);
        const std::int32_t y0 = fine(p.y - INSERT_REACH), y1 = fine(p.y + INSERT_REACH);
        for (std::int32_t cy = y0; cy <= y1; ++cy) {
            const std::size_t row = static_cast<std::size_t>(cy - y_min_) * cols_;
            for (std::int32_t cx = x0; cx <= x1; ++cx) {
                const std::size_t bit = row + static_cast<std::size_t>(cx - x_min_);
                bits_[bit >> 6] |= std::uint64_t{1} << (bit & 63);
            }
        }
    }
}

void ShipIndex::insert(std::uint32_t key, std::int32_t ship, Vec2 pos) {
    std::size_t slot = hash(key);
    while (slots_[slot].ship >= 0) slot = (slot + 1) & mask_;
    slots_[slot] = Slot{key, ship, pos};
}

}  // namespace skarvelons::world
