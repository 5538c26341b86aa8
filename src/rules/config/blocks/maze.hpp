#pragma once
// Maze: square rooms on a regular grid, walls between them, passages carved
// by a randomised depth-first search, then extra passages opened and some
// closed by two probabilities. 1.0 is wall, 0.0 open.

#include <cstdint>
#include <expected>
#include <string>

#include "rules/config/blocks/block_config.hpp"

namespace skarvelons::rules::config::blocks::maze {

inline constexpr std::uint32_t max_wall_thickness = 1024;

std::expected<BlockMap, std::string> generate(const op::Maze& maze, utils::UVec2 grid);

}  // namespace skarvelons::rules::config::blocks::maze
