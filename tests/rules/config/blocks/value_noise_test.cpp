/*
 * Tests value noise. make_levels turns the Fractal, Sizes or WeightedSizes settings into (cell
 * size, weight) levels, and lattice_size picks the dimensions of the random lattice. generate
 * fills the lattice from BlockRng, interpolates each level bilinearly and blends the levels by
 * weight. The draws helper replays the same generator so the tests can predict lattice values
 * exactly, and the error cases are also run through BlockConfig to check the machine's message
 * prefix.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/blocks/rng.hpp"
#include "rules/config/blocks/value_noise.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using value_noise::Level;
using skarvelons::utils::NonZeroU32;
using skarvelons::utils::UVec2;

NonZeroU32 nz(std::uint32_t v) { return NonZeroU32::must(v); }

// Draws n values with BlockRng::unit from a fresh generator; the tests treat them as the lattice,
// row by row.
std::vector<float> draws(std::uint64_t seed, std::size_t n) {
    BlockRng rng(seed);
    std::vector<float> out(n);
    for (auto& v : out) v = rng.unit();
    return out;
}

TEST(ValueNoise, Levels) {
    // Fractal{min, scale, octaves} gives sizes min * scale^i with the weight equal to the size, as
    // in 4, 8, 16 for min 4, scale 2, three octaves; scale 1 repeats the same level.
    auto l = value_noise::make_levels(levels::Fractal{nz(4), nz(2), 3});
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, (std::vector<Level>{{4, 4.0f}, {8, 8.0f}, {16, 16.0f}}));

    l = value_noise::make_levels(levels::Fractal{nz(7), nz(1), 100});
    ASSERT_TRUE(l);
    EXPECT_EQ(*l, std::vector<Level>(100, Level{7, 7.0f}));

    // Sizes also weights each level by its size; WeightedSizes keeps the given weights as they
    // are, negative and zero included.
    l = value_noise::make_levels(levels::Sizes{{nz(8), nz(3)}});
    EXPECT_EQ(*l, (std::vector<Level>{{8, 8.0f}, {3, 3.0f}}));
    l = value_noise::make_levels(levels::WeightedSizes{{{nz(8), -1.5f}, {nz(32), 0.0f}}});
    EXPECT_EQ(*l, (std::vector<Level>{{8, -1.5f}, {32, 0.0f}}));
}

TEST(ValueNoise, LevelErrors) {
    struct Case {
        ValueNoiseLevels levels;
        std::string error;
    };
    // Octaves must be 1 to 100. The overflow check covers the step after the last level, so min
    // 2^31 fails with one octave, since 2^31 * 2 does not fit in 32 bits; for min 4 and scale 2,
    // 30 octaves fail while 29 pass.
    const std::vector<Case> cases = {
        {levels::Fractal{nz(4), nz(2), 0}, "too many octaves, got 0, need 0 < octaves \u2264 100"},
        {levels::Fractal{nz(4), nz(2), 101}, "too many octaves, got 101, need 0 < octaves \u2264 100"},
        {levels::Fractal{nz(2147483648u), nz(2), 1}, "overflow due to large octaves 1 and scale 2"},
        // The last level 4 * 2^29 fits; the step after it does not.
        {levels::Fractal{nz(4), nz(2), 30}, "overflow due to large octaves 30 and scale 2"},
        {levels::Sizes{{}}, "no levels provided"},
        {levels::WeightedSizes{{}}, "no levels provided"},
    };
    for (const auto& c : cases) {
        auto l = value_noise::make_levels(c.levels);
        ASSERT_FALSE(l);
        EXPECT_EQ(l.error(), c.error);
        // The whole operator fails the same way, through the machine's prefix.
        BlockConfig config{nz(1), {4, 4}, {op::ValueNoise{9, c.levels}}};
        EXPECT_EQ(config.generate_map("c.ron").error(),
                  "failed executing operator " + op_text(op::ValueNoise{9, c.levels}) + " at index 0: " + c.error);
    }
    // Last level 4 * 2^28, the step after it 2^31 fits.
    EXPECT_TRUE(value_noise::make_levels(levels::Fractal{nz(4), nz(2), 29}));
}

TEST(ValueNoise, LatticeSize) {
    using P = std::pair<std::uint32_t, std::uint32_t>;
    // Each axis of every expected pair equals the larger of grid + 1 and the largest cell size,
    // capped at 4096. For example, cells 2 and 20 on a 30 x 5 grid give max(31, 20) = 31 and
    // max(6, 20) = 20, and height 1 with cell 1 gives 2.
    EXPECT_EQ(value_noise::lattice_size({{8, 8.0f}}, {10, 10}), (P{11, 11}));
    EXPECT_EQ(value_noise::lattice_size({{64, 64.0f}}, {10, 10}), (P{64, 64}));
    EXPECT_EQ(value_noise::lattice_size({{10000, 1.0f}}, {10, 10}), (P{4096, 4096}));
    EXPECT_EQ(value_noise::lattice_size({{2, 1.0f}, {20, 1.0f}}, {30, 5}), (P{31, 20}));
    EXPECT_EQ(value_noise::lattice_size({{1, 1.0f}}, {4294967295u, 1}), (P{4096, 2}));
}

TEST(ValueNoise, SizeOneTakesLatticeValues) {
    const UVec2 grid{5, 3};
    // With cell size 1, each block takes one lattice value: lattice width 6 = 5 + 1, so block (x,
    // y) reads draw y * 6 + x.
    auto map = value_noise::generate(42, levels::Sizes{{nz(1)}}, grid);
    ASSERT_TRUE(map);
    const auto lattice = draws(42, 6 * 4);  // lattice 6 x 4
    for (std::uint32_t y = 0; y < grid.y; ++y) {
        for (std::uint32_t x = 0; x < grid.x; ++x) {
            EXPECT_EQ((*map)[y * grid.x + x], lattice[y * 6 + x]) << x << "," << y;
        }
    }
}

TEST(ValueNoise, BilinearInterpolationWithWrap) {
    // 4 x 3 grid, one level of size 2, lattice 5 x 4: cell corners are block
    // coordinates, the corner row 4 wraps to lattice row 0.
    const UVec2 grid{4, 3};
    auto map = value_noise::generate(5, levels::WeightedSizes{{{nz(2), 3.0f}}}, grid);
    ASSERT_TRUE(map);
    const auto lat = draws(5, 5 * 4);
    // Lattice reads wrap on both axes; block y = 2 has its upper corner at row 4, which wraps to
    // row 0.
    auto at = [&](std::uint32_t c, std::uint32_t r) { return lat[(r % 4) * 5 + (c % 5)]; };
    for (std::uint32_t y = 0; y < grid.y; ++y) {
        for (std::uint32_t x = 0; x < grid.x; ++x) {
            // The cell corner is the block coordinate rounded down to a multiple of 2, and the
            // fraction is the remainder over 2; for x = 3, x0 = 2, tx = 0.5 and the right corner
            // is column 4.
            const std::uint32_t x0 = x - x % 2, y0 = y - y % 2;
            const float tx = static_cast<float>(x % 2) / 2.0f, ty = static_cast<float>(y % 2) / 2.0f;
            const float a00 = at(x0, y0), a01 = at(x0 + 2, y0), a10 = at(x0, y0 + 2), a11 = at(x0 + 2, y0 + 2);
            const float bottom = a00 + tx * (a01 - a00);
            const float top = a10 + tx * (a11 - a10);
            const float v = bottom + ty * (top - bottom);
            // The single level's value is scaled by its weight 3 and divided by the total weight.
            // EXPECT_EQ requires a bit-exact match, so the expression keeps that shape.
            const float expected = (v * 3.0f + 0.0f) / (-0.0f + 3.0f);
            EXPECT_EQ((*map)[y * grid.x + x], expected) << x << "," << y;
        }
    }
}

TEST(ValueNoise, ZeroTotalWeightGivesNonFiniteValues) {
    // Weights 1 and -1 sum to zero, so the final division gives only infinite or NaN values.
    auto map = value_noise::generate(1, levels::WeightedSizes{{{nz(8), 1.0f}, {nz(8), -1.0f}}}, {6, 6});
    ASSERT_TRUE(map);
    for (float v : *map) EXPECT_FALSE(std::isfinite(v));
}

TEST(ValueNoise, Deterministic) {
    const ValueNoiseLevels fractal = levels::Fractal{nz(4), nz(2), 5};
    auto a = value_noise::generate(1, fractal, {40, 30});
    auto b = value_noise::generate(1, fractal, {40, 30});
    auto c = value_noise::generate(2, fractal, {40, 30});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    // Past the largest cell a wider grid means a wider lattice, and corners
    // above row 0 then read other lattice values.
    auto e = value_noise::generate(1, fractal, {70, 2});
    auto f = value_noise::generate(1, fractal, {71, 2});
    ASSERT_TRUE(e && f);
    EXPECT_NE(std::vector<float>(e->begin(), e->begin() + 70), std::vector<float>(f->begin(), f->begin() + 70));
    for (float v : *a) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
}

}  // namespace
