#pragma once
// The run-length form of a block grid, sent to every joining client: runs of
// alternating values starting with empty, each run length a byte (a longer
// run becomes 255, 0, 255, 0, ..., rest); the last run is never written.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "blocks/blocks.hpp"

namespace skarvelons::blocks::compressed {

// Grids of more cells than this are refused when decoding.
inline constexpr std::uint32_t MAX_CELLS = 1u << 20;

std::vector<std::uint8_t> encode(const Blocks& blocks);

// Errors: "too many blocks" (W * H overflows or exceeds MAX_CELLS),
// "too many elements" (the runs describe more cells than W * H).
std::expected<Blocks, std::string> decode(std::span<const std::uint8_t> runs, std::uint32_t width,
                                          std::uint32_t height, std::uint32_t block_size);

}  // namespace skarvelons::blocks::compressed
