#pragma once
// Value noise: bilinearly interpolated random values on square cells of one
// or more sizes, summed by weight and normalised by the total weight.

#include <cstdint>
#include <expected>
#include <string>
#include <utility>
#include <vector>

#include "rules/config/blocks/block_config.hpp"

namespace skarvelons::rules::config::blocks::value_noise {

struct Level {
    std::uint32_t size = 1;
    float weight = 1.0f;
    friend bool operator==(const Level&, const Level&) = default;
};

inline constexpr std::uint32_t max_octaves = 100;
// Largest lattice side: the table is capped at 4096 x 4096 values.
inline constexpr std::uint64_t max_lattice_side = 4096;

std::expected<std::vector<Level>, std::string> make_levels(const ValueNoiseLevels& levels);

// Lattice columns and rows for these levels on this grid.
std::pair<std::uint32_t, std::uint32_t> lattice_size(const std::vector<Level>& levels, utils::UVec2 grid);

std::expected<BlockMap, std::string> generate(std::uint64_t seed, const ValueNoiseLevels& levels,
                                              utils::UVec2 grid);

}  // namespace skarvelons::rules::config::blocks::value_noise
