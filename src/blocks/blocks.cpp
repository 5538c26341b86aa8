/*
 * Builds the block grid from a generated map and walks the cells that a disc's bounding square
 * covers. iter_range hands the grid to a RangeIter whose constructor turns the disc into a
 * clamped, inclusive column and row range, a starting linear index and a corner. Each next()
 * yields one cell with its square and steps along the row, jumping to the start of the next row at
 * the row's end.
 */
#include "blocks/blocks.hpp"

#include <cmath>

#include "utils/saturating.hpp"

namespace skarvelons::blocks {

Blocks Blocks::from_map(std::span<const float> values, utils::UVec2 grid_size, std::uint32_t block_size) {
    Blocks b;
    b.grid_size = grid_size;
    b.block_size = block_size;
    b.cells.resize(values.size());
    // Only values above zero are solid; NaN compares false, so it becomes 0 like zero and
    // negatives.
    for (std::size_t k = 0; k < values.size(); ++k) b.cells[k] = values[k] > 0.0f ? 1 : 0;
    return b;
}

RangeIter Blocks::iter_range(utils::Vec2 centre, float radius) const { return RangeIter(*this, centre, radius); }

RangeIter::RangeIter(const Blocks& b, utils::Vec2 centre, float radius) : blocks(&b) {
    const float bs = static_cast<float>(b.block_size);
    const float hw = static_cast<float>(b.grid_size.x) * bs * 0.5f;
    const float hh = static_cast<float>(b.grid_size.y) * bs * 0.5f;
    block = bs;

    // Columns and rows as 64-bit so that a grid side above the signed 32-bit
    // range cannot wrap; every result still fits 32 bits after clamping.
    const std::int64_t w = b.grid_size.x;
    const std::int64_t h = b.grid_size.y;
    auto lo = [&](float c, float half, std::int64_t) {
        // World coordinate to column: shift by half the grid so the left edge is 0, then divide by
        // the block size. E.g. 10 columns of size 2, centre x 0, radius 1: lo = floor(9 / 2) = 4,
        // hi = floor(11 / 2) = 5.
        std::int64_t v = utils::saturating_cast<std::int32_t>(std::floor(((c - radius) + half) / bs));
        return v < 0 ? std::int64_t{0} : v;
    };
    auto hi = [&](float c, float half, std::int64_t n) {
        std::int64_t v = utils::saturating_cast<std::int32_t>(std::floor(((c + radius) + half) / bs));
        return v > n - 1 ? n - 1 : v;
    };
    const std::int64_t xl = lo(centre.x, hw, w), xh = hi(centre.x, hw, w);
    const std::int64_t yl = lo(centre.y, hh, h), yh = hi(centre.y, hh, h);
    const bool consistent = static_cast<std::uint64_t>(b.cells.size()) == static_cast<std::uint64_t>(w * h);
    // A disc wholly outside the grid, or cells not matching W * H, leaves x_hi and y_hi at -1, so
    // is_empty() is true and next() yields nothing.
    if (!consistent || xl >= w || xh < 0 || yl >= h || yh < 0 || xl > xh || yl > yh) {
        x_hi = -1;
        y_hi = -1;
        return;
    }
    x_lo = static_cast<std::int32_t>(xl);
    x_hi = static_cast<std::int32_t>(xh);
    y_lo = static_cast<std::int32_t>(yl);
    y_hi = static_cast<std::int32_t>(yh);
    x = x_lo;
    y = y_lo;
    index = static_cast<std::size_t>(w) * static_cast<std::size_t>(y_lo) + static_cast<std::size_t>(x_lo);
    origin = {static_cast<float>(x_lo) * bs - hw, static_cast<float>(y_lo) * bs - hh};
}

std::optional<RangeCell> RangeIter::next() {
    if (is_empty() || y > y_hi) return std::nullopt;
    // Corners come from the cell's offset to the first cell, so every caller walking the same
    // range gets the same floats.
    const float x0 = static_cast<float>(x - x_lo) * block + origin.x;
    const float y0 = static_cast<float>(y - y_lo) * block + origin.y;
    RangeCell cell{blocks->cells[index], x, y, x0, y0, x0 + block, y0 + block};
    if (x < x_hi) {
        ++x;
        ++index;
    } else {
        x = x_lo;
        ++y;
        index = static_cast<std::size_t>(blocks->grid_size.x) * static_cast<std::size_t>(y) +
                static_cast<std::size_t>(x_lo);
    }
    return cell;
}

}  // namespace skarvelons::blocks
