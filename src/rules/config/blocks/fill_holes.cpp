/*
 * Fills every empty pocket that four-way moves can't reach from the largest empty region. Blocks
 * above zero count as solid. A flood fill in scan order numbers each empty region and records its
 * size, then keeps the largest region and sets every other empty block to 1.0. With equal sizes
 * the region numbered last wins: in a 3x1 row [0, 1, 0] both regions hold one block, so the row
 * becomes [1, 1, 0].
 */
#include "rules/config/blocks/fill_holes.hpp"

#include <cstdint>
#include <vector>

namespace skarvelons::rules::config::blocks::fill_holes {
namespace {

// Labels: region numbers from 0, or one of these two markers.
constexpr std::uint32_t solid = 0xffffffffu;
constexpr std::uint32_t unlabelled = 0xfffffffeu;

}  // namespace

void fill(std::span<float> map, utils::UVec2 grid) {
    const std::uint64_t w = grid.x;
    const std::uint64_t h = grid.y;
    const std::uint64_t n = map.size();
    std::vector<std::uint32_t> labels(n);
    // Zero, negative and NaN values all fail the test and count as empty.
    for (std::uint64_t i = 0; i < n; ++i) labels[i] = map[i] > 0.0f ? solid : unlabelled;

    // Region numbering follows the scan order; within a region the order of
    // the flood fill does not matter, so each block is labelled when pushed.
    std::vector<std::uint32_t> sizes;
    struct Pos {
        std::uint32_t x, y;
    };
    std::vector<Pos> stack;
    for (std::uint64_t start = 0; start < n; ++start) {
        if (labels[start] != unlabelled) continue;
        const auto region = static_cast<std::uint32_t>(sizes.size());
        std::uint32_t count = 0;
        // A block is labelled when it is pushed, so it can never enter the stack twice; the stack
        // holds at most n entries and count is exact.
        labels[start] = region;
        stack.push_back({static_cast<std::uint32_t>(start % w), static_cast<std::uint32_t>(start / w)});
        while (!stack.empty()) {
            const Pos p = stack.back();
            stack.pop_back();
            ++count;
            const std::uint64_t i = p.y * w + p.x;
            auto visit = [&](std::uint64_t j, std::uint32_t x, std::uint32_t y) {
                if (labels[j] == unlabelled) {
                    labels[j] = region;
                    stack.push_back({x, y});
                }
            };
            if (p.x > 0) visit(i - 1, p.x - 1, p.y);
            // The sum is widened to 64 bits so that an x of UINT32_MAX cannot wrap.
            if (p.x + std::uint64_t{1} < w) visit(i + 1, p.x + 1, p.y);
            if (p.y > 0) visit(i - w, p.x, p.y - 1);
            if (p.y + std::uint64_t{1} < h) visit(i + w, p.x, p.y + 1);
        }
        sizes.push_back(count);
    }
    if (sizes.empty()) return;

    std::uint32_t survivor = 0;
    for (std::uint32_t r = 1; r < sizes.size(); ++r) {
        if (sizes[r] >= sizes[survivor]) survivor = r;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
        if (labels[i] != solid && labels[i] != survivor) map[i] = 1.0f;
    }
}

}  // namespace skarvelons::rules::config::blocks::fill_holes
