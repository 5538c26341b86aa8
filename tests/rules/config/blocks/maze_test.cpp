/*
 * Tests maze::generate, which builds a map of walls (1.0) and open blocks (0.0) from a seed, a
 * wall and an open thickness, and two probabilities for opening or closing extra walls. The
 * helpers wrap the generator in a Grid view. They count open blocks and count the blocks reachable
 * from (0, 0), and the tests compare the two counts to prove the open area is connected. The tests
 * check the parameter errors, grids that come out all open, the room layout for given thicknesses,
 * the tree shape at thickness 1, the extreme probabilities, and that the seed alone decides the
 * map.
 */
#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/blocks/maze.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::NonZeroU32;
using skarvelons::utils::UVec2;

// Thickness values go through NonZeroU32::must, so callers pass only nonzero thicknesses;
// probabilities are passed as given, including invalid ones.
op::Maze maze(std::uint64_t seed, std::uint32_t wall, std::uint32_t open, float open_prob, float close_prob) {
    return op::Maze{seed, NonZeroU32::must(wall), NonZeroU32::must(open), open_prob, close_prob};
}

// The map is row-major with row y starting at y * size.x. A block counts as a wall only when its
// value is exactly 1.0.
struct Grid {
    UVec2 size;
    BlockMap map;
    bool wall(std::uint32_t x, std::uint32_t y) const { return map[y * size.x + x] == 1.0f; }
};

// A failed generation is recorded as a test failure rather than thrown. Every value of a
// successful map must be exactly 0 or 1.
Grid make(const op::Maze& m, UVec2 size) {
    auto r = maze::generate(m, size);
    EXPECT_TRUE(r) << (r ? "" : r.error());
    Grid g{size, r ? *r : BlockMap{}};
    for (float v : g.map) EXPECT_TRUE(v == 0.0f || v == 1.0f);
    return g;
}

// Number of open blocks reachable from (0, 0), four-way.
std::size_t reachable(const Grid& g) {
    // Breadth-first search from (0, 0) over four neighbours, counting each block when it leaves
    // the queue. The start block is counted without a wall check, so callers rely on (0, 0) being
    // open.
    std::vector<bool> seen(g.map.size());
    std::deque<std::pair<std::uint32_t, std::uint32_t>> queue{{0, 0}};
    seen[0] = true;
    std::size_t count = 0;
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        ++count;
        const int d[4][2] = {{-1, 0}, {1, 0}, {0, -1}, {0, 1}};
        for (auto& s : d) {
            // Signed 64-bit neighbour coordinates let x - 1 at column 0 become -1 and be skipped,
            // instead of wrapping to a huge unsigned value.
            const std::int64_t nx = std::int64_t{x} + s[0], ny = std::int64_t{y} + s[1];
            if (nx < 0 || ny < 0 || nx >= g.size.x || ny >= g.size.y) continue;
            const std::size_t i = ny * g.size.x + nx;
            if (seen[i] || g.wall(nx, ny)) continue;
            seen[i] = true;
            queue.push_back({static_cast<std::uint32_t>(nx), static_cast<std::uint32_t>(ny)});
        }
    }
    return count;
}

// Counts blocks that are exactly 0.0; equal to reachable() only when every open block is connected
// to (0, 0).
std::size_t open_count(const Grid& g) {
    std::size_t n = 0;
    for (float v : g.map) n += v == 0.0f;
    return n;
}

// The second case has both a thickness and a probability error and expects the thickness message,
// so thickness is checked first. Probabilities must each be non-negative with a sum of at most
// one, and NaN fails either way; the message prints floats in short form, as in 0.6, 1 and
// -0.0001, with NaN as "NaN".
TEST(Maze, Errors) {
    struct Case {
        op::Maze m;
        std::string error;
    };
    const std::string probs = "opening and closing probabilities must be non-negative and cannot sum to more than one, got ";
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::vector<Case> cases = {
        {maze(1, 1025, 3, 0.0f, 0.0f), "wall thickness too large, got 1025, expected at most 1024"},
        {maze(1, 1025, 3, 0.6f, 0.5f), "wall thickness too large, got 1025, expected at most 1024"},
        {maze(1, 2, 3, 0.6f, 0.5f), probs + "open_prob = 0.6 and close_prob = 0.5"},
        {maze(1, 2, 3, 1.0f, 0.5f), probs + "open_prob = 1 and close_prob = 0.5"},
        {maze(1, 2, 3, -0.1f, 0.0f), probs + "open_prob = -0.1 and close_prob = 0"},
        {maze(1, 2, 3, 0.0f, -0.0001f), probs + "open_prob = 0 and close_prob = -0.0001"},
        {maze(1, 2, 3, nan, 0.0f), probs + "open_prob = NaN and close_prob = 0"},
        {maze(1, 2, 3, 0.0f, nan), probs + "open_prob = 0 and close_prob = NaN"},
    };
    for (const auto& c : cases) {
        auto r = maze::generate(c.m, {20, 20});
        ASSERT_FALSE(r);
        EXPECT_EQ(r.error(), c.error);
    }
    // Boundary values pass: wall thickness 1024, and a probability of exactly 1 when the other is
    // 0.
    EXPECT_TRUE(maze::generate(maze(1, 1024, 3, 0.0f, 0.0f), {20, 20}));
    EXPECT_TRUE(maze::generate(maze(1, 2, 3, 1.0f, 0.0f), {20, 20}));
    EXPECT_TRUE(maze::generate(maze(1, 2, 3, 0.0f, 1.0f), {20, 20}));
}

TEST(Maze, SmallGridsAreAllOpen) {
    // The expected result here is an all-zero map, including an open thickness of the largest u32.
    // The 0 x 0 grid expects an empty map.
    for (auto [size, m] : std::vector<std::pair<UVec2, op::Maze>>{
             {{7, 20}, maze(1, 2, 3, 0.0f, 0.0f)},
             {{20, 7}, maze(1, 2, 3, 0.0f, 0.0f)},
             {{5, 5}, maze(1, 1, 10, 0.0f, 0.0f)},
             {{5, 5}, maze(1, 1024, 4294967295u, 0.0f, 0.0f)},
             {{0, 0}, maze(1, 1, 1, 0.0f, 0.0f)},
         }) {
        auto r = maze::generate(m, size);
        ASSERT_TRUE(r);
        EXPECT_EQ(*r, BlockMap(std::size_t{size.x} * size.y, 0.0f));
    }
}

TEST(Maze, LayoutOfRoomsAndMargins) {
    // 10 x 10, W = 2, O = 3: 2 x 2 rooms, open squares at 0..2 and 5..7,
    // columns and rows 8 and 9 open across the whole map.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        // With probabilities 0, each of the twenty seeds is checked against the fixed room layout
        // described above.
        Grid g = make(maze(seed, 2, 3, 0.0f, 0.0f), {10, 10});
        for (std::uint32_t y = 0; y < 10; ++y) {
            for (std::uint32_t x = 0; x < 10; ++x) {
                // W + O = 5 gives a period of 5, so x % 5 < 3 marks the three open columns of each
                // room; the same holds for rows.
                const bool in_square = (x % 5) < 3 && (y % 5) < 3;
                if (x >= 8 || y >= 8 || (in_square && x < 8 && y < 8)) { EXPECT_FALSE(g.wall(x, y)) << x << "," << y; }
            }
        }
        // Four rooms joined by three passages: the corner post stays a wall.
        EXPECT_TRUE(g.wall(3, 3) && g.wall(4, 4));
        // The whole open area must be one connected region.
        EXPECT_EQ(reachable(g), open_count(g));
    }
    // 8 x 8, W = 1, O = 2: walls only in columns and rows 2 and 5, no margin.
    for (std::uint64_t seed = 0; seed < 20; ++seed) {
        // Period 3 with W = 1 puts walls only at 2 and 5; 0.3 for both probabilities must still
        // leave at least one wall, and (0, 0) stays open.
        Grid g = make(maze(seed, 1, 2, 0.3f, 0.3f), {8, 8});
        bool any_wall = false;
        for (std::uint32_t y = 0; y < 8; ++y) {
            for (std::uint32_t x = 0; x < 8; ++x) {
                if (!g.wall(x, y)) continue;
                any_wall = true;
                EXPECT_TRUE(x == 2 || x == 5 || y == 2 || y == 5) << x << "," << y;
            }
        }
        EXPECT_TRUE(any_wall);
        EXPECT_FALSE(g.wall(0, 0));
    }
}

// 21 = 2 * 11 - 1 and 15 = 2 * 8 - 1. Rooms sit at (even, even) and posts at (odd, odd); blocks
// with an odd x + y lie between two rooms.
TEST(Maze, PerfectMazeIsASpanningTree) {
    // W = O = 1 on 21 x 15: 11 x 8 rooms at even coordinates, passages at
    // one odd coordinate, corner posts at two.
    const std::uint32_t nx = 11, ny = 8;
    for (std::uint64_t seed : {0ull, 1ull, 7ull, 123456789ull}) {
        Grid g = make(maze(seed, 1, 1, 0.0f, 0.0f), {21, 15});
        std::size_t passages = 0;
        for (std::uint32_t y = 0; y < 15; ++y) {
            for (std::uint32_t x = 0; x < 21; ++x) {
                if (x % 2 == 0 && y % 2 == 0) { EXPECT_FALSE(g.wall(x, y)); }
                if (x % 2 == 1 && y % 2 == 1) { EXPECT_TRUE(g.wall(x, y)); }
                if ((x + y) % 2 == 1 && !g.wall(x, y)) ++passages;
            }
        }
        // 88 rooms joined by 87 open passages and all reachable: a connected graph with one edge
        // fewer than its nodes is a tree.
        EXPECT_EQ(passages, nx * ny - 1);
        EXPECT_EQ(reachable(g), open_count(g));
    }
}

TEST(Maze, OpeningEveryWall) {
    // With open_prob 1 every east and north wall of rooms outside the last
    // room row and column opens, and so does every post inside a ring.
    Grid g = make(maze(5, 1, 1, 1.0f, 0.0f), {21, 15});
    // In room coordinates (cx, cy), the east passage is at (2cx + 1, 2cy), the north passage at
    // (2cx, 2cy + 1) and the post at (2cx + 1, 2cy + 1). Posts are only checked when cx + 2 < nx
    // and cy + 2 < ny.
    const std::uint32_t nx = 11, ny = 8;
    for (std::uint32_t cy = 0; cy + 1 < ny; ++cy) {
        for (std::uint32_t cx = 0; cx + 1 < nx; ++cx) {
            EXPECT_FALSE(g.wall(2 * cx + 1, 2 * cy));
            EXPECT_FALSE(g.wall(2 * cx, 2 * cy + 1));
            if (cx + 2 < nx && cy + 2 < ny) { EXPECT_FALSE(g.wall(2 * cx + 1, 2 * cy + 1)); }
        }
    }
}

TEST(Maze, ClosingEveryWall) {
    // With close_prob 1 every wall considered closes; only the east walls of
    // the last room row and the north walls of the last column keep what the
    // carving gave them.
    Grid g = make(maze(5, 1, 1, 0.0f, 1.0f), {21, 15});
    for (std::uint32_t y = 0; y < 15; ++y) {
        for (std::uint32_t x = 0; x < 21; ++x) {
            const bool passage = (x + y) % 2 == 1;
            // Row 14 is the last room row and column 20 the last room column; passages there are
            // left out of the check.
            const bool last_row_east = y == 14 && x % 2 == 1;
            const bool last_col_north = x == 20 && y % 2 == 1;
            if (passage && !last_row_east && !last_col_north) { EXPECT_TRUE(g.wall(x, y)) << x << "," << y; }
        }
    }
}

// The same parameters must give equal maps; a different seed must give a different 64 x 48 map,
// and (0, 0) stays open.
TEST(Maze, SameSeedSameMap) {
    const auto m = maze(99, 2, 4, 0.1f, 0.05f);
    Grid a = make(m, {64, 48});
    Grid b = make(m, {64, 48});
    Grid c = make(maze(100, 2, 4, 0.1f, 0.05f), {64, 48});
    EXPECT_EQ(a.map, b.map);
    EXPECT_NE(a.map, c.map);
    EXPECT_FALSE(a.wall(0, 0));
}

}  // namespace
