#pragma once
// The Image operator's map: an 8-bit greyscale PNG of exactly the grid's
// size, one pixel per block, black empty and anything brighter solid.

#include <expected>
#include <filesystem>
#include <string>

#include "rules/config/blocks/block_config.hpp"

namespace skarvelons::rules::config::blocks::load_image {

std::expected<BlockMap, std::string> load(const std::filesystem::path& path, utils::UVec2 grid);

}  // namespace skarvelons::rules::config::blocks::load_image
