/*
 * Checks how Blocks::iter_range walks the grid cells a disc touches, using a 4 by 3 grid of 2-unit
 * blocks centred on the origin. cells_of collects the (column, row) pairs in the order the range
 * yields them, so each expectation also checks the visiting order. The tests cover clamping to the
 * grid, non-finite centres, the square and value given with each cell, and how an empty range
 * reports itself.
 */
#include "blocks/blocks.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <utility>
#include <vector>

namespace {
using skarvelons::blocks::Blocks;
using skarvelons::blocks::RangeCell;
using skarvelons::utils::Vec2;

// 4 columns, 3 rows of 2-unit blocks: x in [-4, 4], y in [-3, 3].
Blocks sample() {
    Blocks b;
    b.grid_size = {4, 3};
    b.block_size = 2;
    // Cells are stored row by row, so the value of (column, row) is cells[row * 4 + column]; the
    // full-range walk below returns them in exactly this order.
    b.cells = {1, 0, 0, 0,  //
               0, 1, 0, 0,  //
               0, 0, 0, 1};
    return b;
}

std::vector<std::pair<int, int>> cells_of(const Blocks& b, Vec2 c, float r) {
    std::vector<std::pair<int, int>> out;
    for (const RangeCell& cell : b.iter_range(c, r)) out.emplace_back(cell.column, cell.row);
    return out;
}

TEST(RangeIter, VisitsClampedCellsRowByRow) {
    const Blocks b = sample();
    using V = std::vector<std::pair<int, int>>;
    // The disc spans x and y in [-0.5, 0.5], which lies in column 1 ([-2, 0]), column 2 ([0, 2])
    // and row 1 ([-1, 1]), so two cells come out, columns ascending within the row.
    EXPECT_EQ(cells_of(b, {0.0f, 0.0f}, 0.5f), (V{{1, 1}, {2, 1}}));
    // x in [-3.5, -2.5] falls in column 0 ([-4, -2]) and y in [-2.5, -1.5] in row 0 ([-3, -1]),
    // giving one cell.
    EXPECT_EQ(cells_of(b, {-3.0f, -2.0f}, 0.5f), (V{{0, 0}}));
    EXPECT_EQ(cells_of(b, {0.0f, 0.0f}, 100.0f).size(), 12u);
    // Just outside the left edge the disc still reaches the border column.
    EXPECT_EQ(cells_of(b, {-4.2f, -2.0f}, 0.44603103f), (V{{0, 0}}));
    EXPECT_TRUE(cells_of(b, {-6.0f, 0.0f}, 0.5f).empty());
    EXPECT_TRUE(cells_of(b, {0.0f, 10.0f}, 0.5f).empty());
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // A NaN centre is only required not to yield more than one cell.
    EXPECT_LE(cells_of(b, {nan, nan}, 0.5f).size(), 1u);
    const float inf = std::numeric_limits<float>::infinity();
    EXPECT_TRUE(cells_of(b, {inf, 0.0f}, 0.5f).empty());
}

TEST(RangeIter, GivesValuesAndSquares) {
    const Blocks b = sample();
    // Column (1 + 4) / 2 = 2.5 floors to 2 and row (1.5 + 3) / 2 = 2.25 floors to 2, so the square
    // is x in [0, 2] and y in [1, 3], and its value is cells[10] = 0.
    auto range = b.iter_range({1.0f, 1.5f}, 0.1f);
    auto cell = range.next();
    ASSERT_TRUE(cell.has_value());
    EXPECT_EQ(cell->column, 2);
    EXPECT_EQ(cell->row, 2);
    EXPECT_EQ(cell->value, 0);
    EXPECT_EQ(cell->x0, 0.0f);
    EXPECT_EQ(cell->y0, 1.0f);
    EXPECT_EQ(cell->x1, 2.0f);
    EXPECT_EQ(cell->y1, 3.0f);
    EXPECT_FALSE(range.next().has_value());

    std::vector<int> values;
    for (const RangeCell& c : b.iter_range({0.0f, 0.0f}, 100.0f)) values.push_back(c.value);
    EXPECT_EQ(values, (std::vector<int>{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1}));
}

TEST(RangeIter, EmptyRangeHasLastColumnAndRowMinusOne) {
    const Blocks b = sample();
    // A disc far outside the grid leaves x_hi and y_hi at -1, so next() ends at once.
    auto r = b.iter_range({50.0f, 50.0f}, 1.0f);
    EXPECT_EQ(r.x_hi, -1);
    EXPECT_EQ(r.y_hi, -1);
    EXPECT_FALSE(r.next().has_value());
    // A default Blocks with no grid also yields nothing.
    Blocks empty;
    EXPECT_FALSE(empty.iter_range({0.0f, 0.0f}, 1.0f).next().has_value());
}
}  // namespace
