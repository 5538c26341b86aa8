/*
 * Tests the run-length coding of block grids: encoding examples, decoding and its errors, round
 * trips of pseudo-random grids, and the solid rule of Blocks::from_map. The examples show runs of
 * at most 255 that alternate empty and solid, starting with empty; a longer run is split by a
 * zero-length run, and the last run is left out as the rest of the grid.
 */
#include "blocks/compressed.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {
using skarvelons::blocks::Blocks;
namespace compressed = skarvelons::blocks::compressed;
using Bytes = std::vector<std::uint8_t>;

Blocks grid(std::vector<std::uint8_t> cells, std::uint32_t w, std::uint32_t h) {
    Blocks b;
    b.cells = std::move(cells);
    b.grid_size = {w, h};
    b.block_size = 2;
    return b;
}

// `lead` empty cells, then `run` solid cells, then one empty cell.
Blocks run_then_change(std::size_t lead, std::size_t run) {
    // With lead 1 and run 256, this gives 258 cells in one row.
    std::vector<std::uint8_t> cells(lead, 0);
    cells.insert(cells.end(), run, 1);
    cells.push_back(0);
    return grid(cells, static_cast<std::uint32_t>(cells.size()), 1);
}

TEST(Compressed, EncodeExamples) {
    EXPECT_EQ(compressed::encode(grid(std::vector<std::uint8_t>(64, 0), 8, 8)), Bytes{});
    EXPECT_EQ(compressed::encode(grid(std::vector<std::uint8_t>(64, 1), 8, 8)), Bytes{0});
    EXPECT_EQ(compressed::encode(grid({}, 0, 0)), Bytes{});
    // A run of empty cells followed by a change.
    EXPECT_EQ(compressed::encode(grid([] {
                  std::vector<std::uint8_t> c(256, 0);
                  c.push_back(1);
                  return c;
              }(), 257, 1)),
              (Bytes{255, 0, 1}));
    // Solid runs after one empty cell.
    EXPECT_EQ(compressed::encode(run_then_change(1, 256)), (Bytes{1, 255, 0, 1}));
    // One empty cell, then 510 solid as 255, 0, 255; the last empty cell is the rest.
    EXPECT_EQ(compressed::encode(run_then_change(1, 510)), (Bytes{1, 255, 0, 255}));
    EXPECT_EQ(compressed::encode(run_then_change(1, 255)), (Bytes{1, 255}));
    EXPECT_EQ(compressed::encode(grid({0, 0, 0, 1, 1, 0, 0, 0}, 4, 2)), (Bytes{3, 2}));
}

TEST(Compressed, DecodeExamples) {
    auto b = compressed::decode(Bytes{3, 2}, 4, 2, 7);
    ASSERT_TRUE(b.has_value());
    EXPECT_EQ(b->cells, (Bytes{0, 0, 0, 1, 1, 0, 0, 0}));
    EXPECT_EQ(b->grid_size.x, 4u);
    EXPECT_EQ(b->grid_size.y, 2u);
    EXPECT_EQ(b->block_size, 7u);

    EXPECT_EQ(compressed::decode(Bytes{0}, 3, 3, 1)->cells, Bytes(9, 1));
    EXPECT_EQ(compressed::decode(Bytes{}, 3, 3, 1)->cells, Bytes(9, 0));
    EXPECT_TRUE(compressed::decode(Bytes{}, 0, 0, 1)->cells.empty());
    EXPECT_TRUE(compressed::decode(Bytes{0, 0}, 0, 5, 1).has_value());
}

TEST(Compressed, DecodeErrors) {
    struct Case {
        Bytes runs;
        std::uint32_t w, h;
        std::string error;  // empty: success
    };
    // 2048 x 512 passes and one column more is refused; 4294967295 x 2 is a size whose product
    // does not fit 32 bits. {5} overruns 4 cells while {4} fills them.
    const Case cases[] = {
        {{}, 2048, 512, ""},
        {{}, 2049, 512, "too many blocks"},
        {{}, 65536, 65536, "too many blocks"},
        {{}, 4294967295u, 2, "too many blocks"},
        {{1}, 0, 0, "too many elements"},
        {{5}, 2, 2, "too many elements"},
        {{4}, 2, 2, ""},
        {{2, 2, 1}, 2, 2, "too many elements"},
        {{255, 0, 255, 0, 255}, 765, 1, ""},
    };
    for (const auto& c : cases) {
        auto got = compressed::decode(c.runs, c.w, c.h, 1);
        if (c.error.empty()) {
            EXPECT_TRUE(got.has_value()) << c.w << "x" << c.h;
        } else {
            ASSERT_FALSE(got.has_value()) << c.w << "x" << c.h;
            EXPECT_EQ(got.error(), c.error);
        }
    }
}

TEST(Compressed, RoundTripsPseudoRandomGrids) {
    std::uint32_t state = 12345;
    for (int trial = 0; trial < 50; ++trial) {
        const std::uint32_t w = 1 + trial * 7 % 97, h = 1 + trial * 13 % 53;
        std::vector<std::uint8_t> cells(std::size_t{w} * h);
        // Long runs of both values, some longer than 255 and 510.
        std::uint8_t v = 0;
        for (auto& c : cells) {
            // A linear congruential step; the top byte flips the value with odds 1 in 256 every
            // fifth trial and 40 in 256 otherwise, giving runs far beyond 255.
            state = state * 1664525u + 1013904223u;
            if ((state >> 24) < (trial % 5 == 0 ? 1u : 40u)) v ^= 1;
            c = v;
        }
        const Blocks b = grid(cells, w, h);
        auto back = compressed::decode(compressed::encode(b), w, h, b.block_size);
        ASSERT_TRUE(back.has_value());
        EXPECT_EQ(*back, b) << trial;
    }
}

TEST(Blocks, FromMapTakesValuesAboveZeroAsSolid) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Only values above zero are solid: NaN, -1, 0 and -0 stay empty.
    const std::vector<float> values{0.0f, -1.0f, 0.000001f, nan, 5.0f, -0.0f};
    auto b = Blocks::from_map(values, {3, 2}, 4);
    EXPECT_EQ(b.cells, (Bytes{0, 0, 1, 0, 1, 0}));
    EXPECT_EQ(b.block_size, 4u);
}
}  // namespace
