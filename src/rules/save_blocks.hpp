#pragma once
// The save-blocks tool: renders the block map of a world configuration as an
// 8-bit greyscale PNG, one pixel per block, 255 where a block is solid.

#include <expected>
#include <filesystem>
#include <string>

#include "rules/config/blocks/block_config.hpp"

namespace skarvelons::rules {

std::expected<void, std::string> save_blocks(const std::filesystem::path& config_path,
                                             const std::filesystem::path& output_path);

// Writes a finished map. The output is replaced only once the whole image is
// written; on failure an existing file at `output_path` is left as it was.
std::expected<void, std::string> save_block_image(const rules::config::blocks::BlockMap& map, utils::UVec2 grid,
                                                  const std::filesystem::path& output_path);

}  // namespace skarvelons::rules
