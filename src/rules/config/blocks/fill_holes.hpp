#pragma once
// Fills every empty pocket of a map that is cut off (four-way) from its
// largest empty region; on a tie the region met last in map order survives.

#include <span>

#include "utils/vec2.hpp"

namespace skarvelons::rules::config::blocks::fill_holes {

void fill(std::span<float> map, utils::UVec2 grid);

}  // namespace skarvelons::rules::config::blocks::fill_holes
