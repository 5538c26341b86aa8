#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rules/config/blocks/fill_holes.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::UVec2;

// Rows written top first: '#' solid 1.0, '.' empty 0.0, 'n' NaN, '-' -2.0,
// 's' 0.3; the result is shown the same way with 'F' for filled blocks.
struct Picture {
    UVec2 size;
    std::vector<float> map;
};

Picture parse(const std::vector<std::string>& rows) {
    Picture p{{static_cast<std::uint32_t>(rows[0].size()), static_cast<std::uint32_t>(rows.size())}, {}};
    for (std::size_t r = rows.size(); r-- > 0;) {
        for (char c : rows[r]) {
            p.map.push_back(c == '#'   ? 1.0f
                            : c == 'n' ? std::numeric_limits<float>::quiet_NaN()
                            : c == '-' ? -2.0f
                            : c == 's' ? 0.3f
                                       : 0.0f);
        }
    }
    return p;
}

std::vector<std::string> show(const Picture& before, const std::vector<float>& after) {
    std::vector<std::string> rows(before.size.y);
    for (std::uint32_t y = 0; y < before.size.y; ++y) {
        for (std::uint32_t x = 0; x < before.size.x; ++x) {
            const std::size_t i = y * before.size.x + x;
            const float a = before.map[i], b = after[i];
            char c;
            if (std::isnan(a) && std::isnan(b)) c = 'n';
            else if (a == b) c = a == 1.0f ? '#' : a == -2.0f ? '-' : a == 0.3f ? 's' : '.';
            else if (b == 1.0f) c = 'F';
            else c = '?';
            rows[before.size.y - 1 - y] += c;
        }
    }
    return rows;
}

TEST(FillHoles, Cases) {
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const std::vector<Case> cases = {
        // No empty block, and a single region: unchanged.
        {{"##", "##"}, {"##", "##"}},
        {{"...", ".#.", "..."}, {"...", ".#.", "..."}},
        // Regions of 5 and 3 blocks: the 3-block region fills.
        {{".....", "#####", "...##"}, {".....", "#####", "FFF##"}},
        // Two regions of 4: the first in map order (bottom row) fills.
        {{"....", "####", "...."}, {"....", "####", "FFFF"}},
        // Touching only at a corner: two regions; the later one survives.
        {{".#", "#."}, {".#", "#F"}},
        // A pocket at the edge fills like any other.
        {{"..#...", "..#.#.", "###.#.", "....#."}, {"FF#...", "FF#.#.", "###.#.", "....#."}},
        // Solid values and survivors keep their values; NaN and negatives
        // are empty.
        {{"-s.", "sss", "nn."}, {"FsF", "sss", "nn."}},
        {{"n-n", "sss", ".#."}, {"n-n", "sss", "F#F"}},
    };
    for (const auto& c : cases) {
        Picture p = parse(c.in);
        std::vector<float> m = p.map;
        fill_holes::fill(m, p.size);
        EXPECT_EQ(show(p, m), c.out) << c.in[0];
    }
}

TEST(FillHoles, LargeRegionNeedsNoRecursion) {
    // One region covering a whole large map, plus one pocket.
    const UVec2 size{1024, 1024};
    std::vector<float> m(std::size_t{size.x} * size.y, 0.0f);
    m[1] = 1.0f;
    m[size.x] = 1.0f;
    fill_holes::fill(m, size);
    EXPECT_EQ(m[0], 1.0f);
    EXPECT_EQ(m[2], 0.0f);
    EXPECT_EQ(m.back(), 0.0f);
}

}  // namespace
