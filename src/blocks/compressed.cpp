/*
 * Turns a block grid into alternating-run bytes and back. encode finds each run with run_end and
 * writes every run but the last through write_run. decode replays the bytes, flipping between
 * empty and solid after each one, then fills the rest of W * H with the value the next run would
 * have had.
 */
#include "blocks/compressed.hpp"

#include <cstring>

namespace skarvelons::blocks::compressed {

namespace {

void write_run(std::vector<std::uint8_t>& out, std::size_t n) {
    // A 255 run then a 0 run of the other value keeps the alternation, so 600 becomes 255, 0, 255,
    // 0, 90.
    while (n > 255) {
        out.push_back(255);
        out.push_back(0);
        n -= 255;
    }
    out.push_back(static_cast<std::uint8_t>(n));
}

// The end of the run of `value` that starts at p, eight cells at a time.
const std::uint8_t* run_end(const std::uint8_t* p, const std::uint8_t* end, std::uint8_t value) {
    const std::uint64_t pattern = 0x0101010101010101ull * value;
    while (end - p >= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        if (w != pattern) break;
        p += 8;
    }
    while (p != end && *p == value) ++p;
    return p;
}

}  // namespace

std::vector<std::uint8_t> encode(const Blocks& blocks) {
    std::vector<std::uint8_t> out;
    const std::uint8_t* p = blocks.cells.data();
    const std::uint8_t* const end = p + blocks.cells.size();
    // Runs start with empty, so a grid whose first cell is solid writes a leading run of length 0.
    std::uint8_t value = 0;
    while (p != end) {
        const std::uint8_t* q = run_end(p, end, value);
        if (q == end) break;  // the last run is never written
        write_run(out, static_cast<std::size_t>(q - p));
        value = *q;
        p = q;
    }
    out.shrink_to_fit();
    return out;
}

std::expected<Blocks, std::string> decode(std::span<const std::uint8_t> runs, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t block_size) {
    const std::uint64_t total64 = std::uint64_t{width} * std::uint64_t{height};
    if (total64 > MAX_CELLS) return std::unexpected(std::string("too many blocks"));
    const auto total = static_cast<std::size_t>(total64);

    Blocks b;
    b.grid_size = {width, height};
    b.block_size = block_size;
    b.cells.reserve(total);
    std::uint8_t value = 0;
    for (std::uint8_t n : runs) {
        if (b.cells.size() + n > total) return std::unexpected(std::string("too many elements"));
        b.cells.insert(b.cells.end(), n, value);
        // A zero byte adds no cells but still flips the value.
        value ^= 1;
    }
    b.cells.resize(total, value);
    return b;
}

}  // namespace skarvelons::blocks::compressed
