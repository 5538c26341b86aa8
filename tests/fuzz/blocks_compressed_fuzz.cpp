// Feeds arbitrary run bytes and grid sizes to the run-length decoder. A grid
// that decodes must encode back to runs that decode to the same grid.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "blocks/compressed.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace skarvelons::blocks;
    if (size < 8) return 0;
    auto u32 = [&](std::size_t at) {
        return std::uint32_t{data[at]} | std::uint32_t{data[at + 1]} << 8 | std::uint32_t{data[at + 2]} << 16 |
               std::uint32_t{data[at + 3]} << 24;
    };
    // Mostly small grids, sometimes huge sides to reach the size checks.
    std::uint32_t w = u32(0), h = u32(4);
    if ((w >> 31) == 0) w &= 0x3FF;
    if ((h >> 31) == 0) h &= 0x3FF;
    auto blocks = compressed::decode(std::span(data + 8, size - 8), w, h, 1);
    if (!blocks) return 0;
    if (blocks->cells.size() != std::size_t{w} * h) std::abort();
    for (std::uint8_t c : blocks->cells) {
        if (c > 1) std::abort();
    }
    auto again = compressed::decode(compressed::encode(*blocks), w, h, 1);
    if (!again || *again != *blocks) std::abort();
    // Ranges over the decoded grid stay inside it.
    std::size_t seen = 0;
    for (const RangeCell& c : blocks->iter_range({0.5f, -0.5f}, 3.0f)) seen += c.value;
    (void)seen;
    return 0;
}
