#pragma once
// The world's binary form: every field of the world in declared order under
// the binary value encoding, a ship's `age` left out (read back as 0). The
// block grid travels beside it in its run-length form.

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "world/world.hpp"

namespace skarvelons::world {

void encode_world_into(std::vector<std::uint8_t>& out, const World& world);
std::vector<std::uint8_t> encode_world(const World& world);

// Reads one world from the reader, leaving whatever follows it.
[[nodiscard]] bool read_world(utils::encoding::Reader& r, World& world);

// Reads a world that must fill the whole slice.
std::expected<World, utils::encoding::Error> decode_world(std::span<const std::uint8_t> bytes);

// The debug text of a whole world, for logs.
std::string debug_string(const World& world);

}  // namespace skarvelons::world
