// The block mesher: neighbour masks, greedy merging, fill quads, border
// pieces, visible sections and rows, and border strength.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "blocks/mesh.hpp"

namespace skarvelons::blocks::mesh {
namespace {

using utils::UVec2;
using utils::Vec2;

// A grid from rows of '#' (solid) and '.' given top row first.
Blocks mesh_grid_of(const std::vector<std::string>& top_first, std::uint32_t block_size = 1) {
    Blocks g;
    g.grid_size = UVec2{static_cast<std::uint32_t>(top_first.at(0).size()),
                        static_cast<std::uint32_t>(top_first.size())};
    g.block_size = block_size;
    g.cells.resize(std::size_t{g.grid_size.x} * g.grid_size.y);
    for (std::uint32_t r = 0; r < g.grid_size.y; ++r)
        for (std::uint32_t c = 0; c < g.grid_size.x; ++c)
            g.cells[c + g.grid_size.x * r] = top_first[g.grid_size.y - 1 - r][c] == '#' ? 1 : 0;
    return g;
}

// Quads of a border list, as (grad_type, x0, y0, x1, y1).
struct BorderPiece {
    float type, x0, y0, x1, y1;
    friend bool operator==(const BorderPiece&, const BorderPiece&) = default;
};
std::vector<BorderPiece> border_pieces_of(const std::vector<BlockBorderVertex>& v) {
    std::vector<BorderPiece> out;
    for (std::size_t i = 0; i + 3 < v.size(); i += 4) {
        // Every quad comes as (left, bottom), (right, bottom), (left, top), (right, top).
        EXPECT_EQ(v[i].pos.y, v[i + 1].pos.y);
        EXPECT_EQ(v[i].pos.x, v[i + 2].pos.x);
        EXPECT_EQ(v[i + 3].pos, (Vec2{v[i + 1].pos.x, v[i + 2].pos.y}));
        for (std::size_t k = 1; k < 4; ++k) EXPECT_EQ(v[i + k].grad_type, v[i].grad_type);
        out.push_back({v[i].grad_type, v[i].pos.x, v[i].pos.y, v[i + 3].pos.x, v[i + 3].pos.y});
    }
    return out;
}

TEST(BlockMesh, NeighbourMasksFollowOpenFacesAndDiagonalsBehindSolidSides) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // the block under test is in the middle
        std::uint8_t mask;
    };
    const std::vector<Case> cases{
        {"free-standing", {"...", ".#.", "..."}, Bottom | Left | Right | Top},
        {"buried", {"###", "###", "###"}, 0},
        {"only the top-right diagonal open", {"##.", "###", "###"}, TopRight},
        {"only the bottom-left diagonal open", {"###", "###", ".##"}, BottomLeft},
        {"diagonal behind an open side counts as nothing", {"#..", "###", "###"}, Top},
        {"all four diagonals open", {".#.", "###", ".#."}, BottomLeft | BottomRight | TopLeft | TopRight},
        {"empty block", {"###", "#.#", "###"}, 0},
        {"open below only", {"###", "###", "#.#"}, Bottom},
    };
    for (const auto& c : cases) EXPECT_EQ(neighbour_mask(mesh_grid_of(c.rows), 1, 1), c.mask) << c.what;

    // Outside the grid counts as open; rows grow upwards.
    const auto edge = mesh_grid_of({"##", "##"});
    EXPECT_EQ(neighbour_mask(edge, 0, 0), Bottom | Left);
    EXPECT_EQ(neighbour_mask(edge, 1, 1), Right | Top);
    EXPECT_EQ(neighbour_mask(mesh_grid_of({"#"}), 0, 0), Bottom | Left | Right | Top);
}

TEST(BlockMesh, GreedyMergeKeepsTheStrictlyLargestAreaAndScansOn) {
    struct Case {
        const char* what;
        std::vector<std::string> rows;  // bottom row FIRST here: array order
        std::vector<Rect> rects;
    };
    const std::vector<Case> cases{
        {"tall rectangle first, then the rest of the bottom row",
         {"###", "##.", "##."},
         {{0, 0, 2, 3}, {2, 0, 1, 1}}},
        // Once row 1 narrows the run to one cell, rows 1 to 3 do not beat the
        // 4-wide first row, but row 4 does: a row that is not better does
        // not end the search.
        {"search goes on past rows that are not better",
         {"####", "#...", "##..", "##..", "##.."},
         {{0, 0, 1, 5}, {1, 0, 3, 1}, {1, 2, 1, 3}}},
        {"equal area keeps the first", {"##", "#."}, {{0, 0, 2, 1}, {0, 1, 1, 1}}},
        {"a gap in the start column ends the search", {"##", "..", "##"}, {{0, 0, 2, 1}, {0, 2, 2, 1}}},
        {"empty", {"...", "..."}, {}},
        {"full", {"###", "###"}, {{0, 0, 3, 2}}},
    };
    for (const auto& c : cases) {
        const auto w = static_cast<std::uint32_t>(c.rows[0].size()), h = static_cast<std::uint32_t>(c.rows.size());
        std::vector<std::uint8_t> cells;
        for (const auto& row : c.rows)
            for (char ch : row) cells.push_back(ch == '#' ? 1 : 0);
        EXPECT_EQ(merge(cells, w, h, MergeBy::NonZero), c.rects) << c.what;
        EXPECT_TRUE(std::all_of(cells.begin(), cells.end(), [](auto v) { return v == 0; })) << c.what;
    }

    // By value: unequal neighbours stay apart, zero is never taken.
    std::vector<std::uint8_t> masks{5, 5, 7, 0, 5, 5, 7, 0};
    EXPECT_EQ(merge(masks, 4, 2, MergeBy::EqualValue), (std::vector<Rect>{{0, 0, 2, 2}, {2, 0, 1, 2}}));
}

TEST(BlockMesh, FillQuadTextureCoordinatesRunFromTheTopLeftCorner) {
    // 3 wide and 2 high with blocks of 2, top-left corner at (-4, 4).
    std::vector<BlockVertex> v;
    fill_quad({-4, 0}, {2, 4}, v);
    EXPECT_EQ(v, (std::vector<BlockVertex>{{{-4, 4}, {0, 0}}, {{2, 4}, {6, 0}}, {{-4, 0}, {0, 4}}, {{2, 0}, {6, 4}}}));
}

TEST(BlockMesh, BorderPiecesOfSingleBlocksBarsAndInnerCorners) {
    constexpr float d = BORDER_WIDTH;
    // A single block with every neighbour open: four outer corners, then
    // four strips each s - 0.375 long.
    const auto lone = mesh_section(mesh_grid_of({"...", ".#.", "..."}, 2), 0, 0);
    ASSERT_TRUE(lone);
    ASSERT_EQ(lone->fill.size(), 4u);
    // Grid of 3 blocks of 2 centred: the block covers [-1, 1]^2.
    EXPECT_EQ(border_pieces_of(lone->border), (std::vector<BorderPiece>{
                                        {1, -1, -1, -1 + d, -1 + d},
                                        {1, 1 - d, -1, 1, -1 + d},
                                        {1, -1, 1 - d, -1 + d, 1},
                                        {1, 1 - d, 1 - d, 1, 1},
                                        {0, -1 + d, -1, 1 - d, -1 + d},
                                        {0, -1, -1 + d, -1 + d, 1 - d},
                                        {0, 1 - d, -1 + d, 1, 1 - d},
                                        {0, -1 + d, 1 - d, 1 - d, 1},
                                    }));
    for (const auto& p : border_pieces_of(lone->border)) {
        if (p.type == 0) {
            EXPECT_FLOAT_EQ(std::max(p.x1 - p.x0, p.y1 - p.y0), 2 - 0.375f);
        }
    }
    // Gradient positions: 0 on the open face, 1 at the inner edge.
    const auto& b = lone->border;
    EXPECT_EQ(b[16].grad_pos, (Vec2{0, 0}));  // bottom strip, bottom edge
    EXPECT_EQ(b[18].grad_pos, (Vec2{1, 0}));  // bottom strip, top edge
    EXPECT_EQ(b[24].grad_pos, (Vec2{1, 0}));  // right strip, left edge
    EXPECT_EQ(b[25].grad_pos, (Vec2{0, 0}));  // right strip, right edge
    EXPECT_EQ(b[12].grad_pos, (Vec2{1, 1}));  // top-right corner's inner vertex
    EXPECT_EQ(b[15].grad_pos, (Vec2{0, 0}));  // ... and its outer one

    // Only the top-right diagonal open: one inner corner, no strip.
    std::vector<BlockBorderVertex> inner;
    border_pieces(TopRight, {0, 0}, {1, 1}, inner);
    EXPECT_EQ(border_pieces_of(inner), (std::vector<BorderPiece>{{0, 1 - d, 1 - d, 1, 1}}));
    EXPECT_EQ(inner[0].grad_pos, (Vec2{1, 1}));

    // A free-standing bar of five: one fill quad, three border rectangles
    // (end, middle three, end): the ends two corners and three strips, the
    // middle a bottom and a top strip across its width.
    const auto bar = mesh_section(mesh_grid_of({".......", ".#####.", "......."}), 0, 0);
    ASSERT_TRUE(bar);
    EXPECT_EQ(bar->fill.size(), 4u);
    const auto p = border_pieces_of(bar->border);
    ASSERT_EQ(p.size(), 5u + 2u + 5u);
    // Grid 7 wide: block 1 starts at x = -2.5; the middle spans [-1.5, 1.5].
    EXPECT_EQ(p[5], (BorderPiece{0, -1.5f, -0.5f, 1.5f, -0.5f + d}));
    EXPECT_EQ(p[6], (BorderPiece{0, -1.5f, 0.5f - d, 1.5f, 0.5f}));
    EXPECT_EQ(std::count_if(p.begin(), p.end(), [](const BorderPiece& q) { return q.type == 1; }), 4);
}

TEST(BlockMesh, SectionsCutTheGridAndBlocksOnTheEdgeGetOuterBorders) {
    EXPECT_EQ(section_counts({33, 64}), (UVec2{2, 2}));
    EXPECT_EQ(section_counts({32, 1}), (UVec2{1, 1}));
    EXPECT_EQ(section_counts({0, 0}), (UVec2{0, 0}));

    // 33 wide: the second section is one block wide and meets the grid's edge.
    Blocks g;
    g.grid_size = {33, 2};
    g.block_size = 1;
    g.cells.assign(66, 1);
    const auto last = mesh_section(g, 1, 0);
    ASSERT_TRUE(last);
    ASSERT_EQ(last->fill.size(), 4u);
    EXPECT_EQ(last->fill[0].pos, (Vec2{15.5f, 1}));
    EXPECT_EQ(last->fill[3].pos, (Vec2{16.5f, -1}));
    // Right, bottom and top faces are open: corners and strips on them.
    EXPECT_FALSE(last->border.empty());
    const auto first = mesh_section(g, 0, 0);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->fill.size(), 4u);

    // Empty sections are empty; sections past the grid and short cells are refused.
    g.cells.assign(66, 0);
    ASSERT_TRUE(mesh_section(g, 0, 0));
    EXPECT_TRUE(mesh_section(g, 0, 0)->empty());
    EXPECT_FALSE(mesh_section(g, 2, 0));
    EXPECT_FALSE(mesh_section(g, 0, 1));
    g.cells.resize(10);
    EXPECT_FALSE(mesh_section(g, 0, 0));
}

TEST(BlockMesh, SectionOriginsOfHugeGridsDoNotOverflow) {
    // 32 c s passes 2^31 here: section 1100 of a grid with blocks of 65536.
    Blocks g;
    g.grid_size = {35232, 1};
    g.block_size = 65536;
    g.cells.assign(35232, 0);
    g.cells[35200] = 1;
    const auto m = mesh_section(g, 1100, 0);
    ASSERT_TRUE(m);
    ASSERT_EQ(m->fill.size(), 4u);
    EXPECT_EQ(m->fill[2].pos, (Vec2{1152385024.0f, -32768.0f}));
    EXPECT_EQ(m->fill[1].pos, (Vec2{1152450560.0f, 32768.0f}));
    EXPECT_EQ(block_edge(35232, 35232, 65536), 1154482176.0f);
    EXPECT_EQ(block_edge(0, 35232, 65536), -1154482176.0f);
}

TEST(BlockMesh, VisibleSectionsOfTheCamera) {
    struct Case {
        const char* what;
        UVec2 grid;
        std::uint32_t s;
        Vec2 centre, shown;
        std::optional<SectionRange> want;
    };
    const std::vector<Case> cases{
        {"64 x 64 of 2, 100 x 60 around the origin", {64, 64}, 2, {0, 0}, {100, 60}, SectionRange{0, 1, 0, 1}},
        {"all of a big grid", {128, 64}, 1, {0, 0}, {1000, 1000}, SectionRange{0, 3, 0, 1}},
        {"one corner", {128, 128}, 1, {-60, -60}, {4, 4}, SectionRange{0, 0, 0, 0}},
        {"left of the grid", {64, 64}, 1, {-100, 0}, {10, 10}, std::nullopt},
        {"above the grid", {64, 64}, 1, {0, 100}, {10, 10}, std::nullopt},
        {"no sections", {0, 0}, 1, {0, 0}, {10, 10}, std::nullopt},
        {"NaN centre saturates to 0", {64, 64}, 1, {NAN, 0}, {10, 10}, SectionRange{0, 0, 0, 1}},
        {"huge view saturates", {64, 64}, 1, {0, 0}, {1e30f, 1e30f}, SectionRange{0, 1, 0, 1}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(visible_sections(c.grid, c.s, section_counts(c.grid), c.centre, c.shown), c.want) << c.what;
}

TEST(BlockMesh, RowsInViewOfTheCameraWithOneRowToSpare) {
    struct Case {
        const char* what;
        std::uint32_t grid_rows, s, section_row;
        float centre_y, shown;
        std::optional<RowRange> want;
    };
    // A grid of 70 rows of 1 spans y in [-35, 35]; section row 1 holds grid
    // rows 32 to 63, y in [-3, 29]; section row 2 the 6 rows from y = 29.
    const std::vector<Case> cases{
        {"middle of a section", 70, 1, 1, 10.5f, 4, RowRange{10, 16}},
        {"edges on block edges", 70, 1, 1, 10, 4, RowRange{10, 16}},
        {"edges on the section's edges", 70, 1, 1, 13, 32, RowRange{0, 31}},
        {"below the section, beside the spare row", 70, 1, 1, -5.5f, 3, RowRange{0, 0}},
        {"below the section", 70, 1, 1, -6.5f, 3, std::nullopt},
        {"short top section", 70, 1, 2, 31, 2, RowRange{0, 4}},
        {"above the grid", 70, 1, 2, 40, 2, std::nullopt},
        {"blocks of 2", 64, 2, 0, -40, 10, RowRange{8, 15}},
        {"negative height shows the same rows", 70, 1, 1, 10.5f, -4, RowRange{10, 16}},
        {"NaN centre: every row", 70, 1, 2, NAN, 4, RowRange{0, 5}},
        {"infinite height: every row", 70, 1, 0, 0, INFINITY, RowRange{0, 31}},
        {"section past the grid", 70, 1, 3, 0, 100, std::nullopt},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rows_in_view(c.grid_rows, c.s, c.section_row, c.centre_y, c.shown), c.want) << c.what;
}

// A grid with about `percent` % of its blocks solid.
Blocks random_grid(UVec2 size, std::uint32_t block_size, int percent, std::uint32_t seed) {
    Blocks g;
    g.grid_size = size;
    g.block_size = block_size;
    g.cells.resize(std::size_t{size.x} * size.y);
    std::mt19937 rng(seed);
    for (auto& c : g.cells) c = static_cast<int>(rng() % 100) < percent ? 1 : 0;
    return g;
}

TEST(BlockMesh, QuadsOfTheRowsInViewHoldEveryQuadTheViewCanTouch) {
    struct Case {
        const char* what;
        Blocks grid;
    };
    std::vector<Case> cases;
    cases.push_back({"random 10 %, short top sections", random_grid({80, 70}, 1, 10, 50)});
    Blocks solid = random_grid({40, 40}, 2, 100, 0);
    cases.push_back({"solid, blocks of 2", solid});
    // Bars of many heights starting at many rows: rectangles that start
    // early may end late, so the first quad reaching a row is not monotonic.
    Blocks bars = random_grid({64, 64}, 1, 3, 7);
    for (std::uint32_t c = 0; c < 64; c += 2)
        for (std::uint32_t r = (c * 7) % 32, n = 5 + (c * 13) % 27; n > 0 && r < 64; ++r, --n) bars.cells[c + 64 * r] = 1;
    cases.push_back({"tall bars", bars});
    // Rows 8 to 20 of every section empty.
    Blocks band = random_grid({64, 64}, 3, 30, 9);
    for (std::uint32_t r = 0; r < 64; ++r)
        if (r % 32 >= 8 && r % 32 <= 20)
            for (std::uint32_t c = 0; c < 64; ++c) band.cells[c + 64 * r] = 0;
    cases.push_back({"empty row band, blocks of 3", band});

    for (const auto& [what, grid] : cases) {
        const double s = grid.block_size;
        const UVec2 counts = section_counts(grid.grid_size);
        const double half_grid = grid.grid_size.y * s / 2.0;
        std::vector<std::pair<float, float>> views;  // centre y, shown height
        for (const double shown : {0.3 * s, 3.7 * s, 20.0 * s})
            for (double y = -half_grid - 12 * s; y <= half_grid + 12 * s; y += 0.37 * s)
                views.push_back({static_cast<float>(y), static_cast<float>(shown)});
        // View edges exactly on section edges.
        for (std::uint32_t r = 0; r <= counts.y; ++r) {
            const float edge = block_edge(std::uint64_t{r} * SECTION_SIDE, grid.grid_size.y, grid.block_size);
            const auto side = static_cast<float>(SECTION_SIDE * s);
            views.push_back({edge + side / 2, side});
            views.push_back({edge - side / 2, side});
            views.push_back({edge + 2.5f * static_cast<float>(s), 5 * static_cast<float>(s)});
        }
        std::uint64_t drawn = 0, total = 0;
        int failures = 0;
        for (std::uint32_t sr = 0; sr < counts.y; ++sr) {
            const std::uint32_t rows = std::min(SECTION_SIDE, grid.grid_size.y - sr * SECTION_SIDE);
            for (std::uint32_t sc = 0; sc < counts.x; ++sc) {
                const auto mesh = mesh_section(grid, sc, sr);
                ASSERT_TRUE(mesh) << what;
                for (const auto& [cy, shown] : views) {
                    const double lo = cy - shown / 2.0, hi = cy + shown / 2.0;
                    const auto in_view = rows_in_view(grid.grid_size.y, grid.block_size, sr, cy, shown);
                    // Every row the view meets is in view.
                    for (std::uint32_t y = 0; y < rows; ++y) {
                        const std::uint64_t gy = std::uint64_t{sr} * SECTION_SIDE + y;
                        const bool meets = block_edge(gy + 1, grid.grid_size.y, grid.block_size) >= lo &&
                                           block_edge(gy, grid.grid_size.y, grid.block_size) <= hi;
                        if (meets && !(in_view && in_view->first <= y && y <= in_view->last) && failures++ < 3)
                            ADD_FAILURE() << what << ": row " << y << " of section row " << sr << " missed by "
                                          << cy << " +- " << shown / 2;
                    }
                    auto check = [&](const auto& vertices, const RowQuads& table, const char* kind) {
                        const auto quads = static_cast<std::uint32_t>(vertices.size() / 4);
                        const QuadRange range = in_view ? table.quads(*in_view) : QuadRange{};
                        EXPECT_LE(range.end, quads);
                        if (in_view && *in_view == RowRange{0, rows - 1}) {
                            EXPECT_EQ(range, (QuadRange{0, quads}));
                        }
                        drawn += range.count();
                        total += quads;
                        for (std::uint32_t k = 0; k < quads; ++k) {
                            float y0 = vertices[4 * k].pos.y, y1 = y0;
                            for (std::uint32_t i = 1; i < 4; ++i) {
                                y0 = std::min(y0, vertices[4 * k + i].pos.y);
                                y1 = std::max(y1, vertices[4 * k + i].pos.y);
                            }
                            const bool touches = y1 >= lo && y0 <= hi;
                            if (touches && !(range.first <= k && k < range.end) && failures++ < 3)
                                ADD_FAILURE() << what << ": " << kind << " quad " << k << " of section (" << sc
                                              << ", " << sr << ") not drawn for " << cy << " +- " << shown / 2;
                        }
                    };
                    check(mesh->fill, mesh->fill_rows, "fill");
                    check(mesh->border, mesh->border_rows, "border");
                }
            }
        }
        EXPECT_EQ(failures, 0) << what;
        // Views a few rows high draw a small part of what they visit.
        EXPECT_LT(drawn * 2, total) << what;
    }
}

TEST(BlockMesh, BorderStrengthRisesToHalfAtTwoAndAHalfPixels) {
    EXPECT_FLOAT_EQ(border_alpha(2000, 100), 0.5f);   // 20 pixels per unit
    EXPECT_FLOAT_EQ(border_alpha(800, 100), 0.18f);   // 8 pixels per unit
    EXPECT_FLOAT_EQ(border_alpha(100, 100), 0.0028125f);
    EXPECT_FLOAT_EQ(border_alpha(0, 100), 0.0f);
}

}  // namespace
}  // namespace skarvelons::blocks::mesh
