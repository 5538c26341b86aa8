/*
 * Thin wrappers that hand the world to the generic binary encoding and debug text routines.
 */
#include "world/binary.hpp"

#include "utils/debug/debug.hpp"

namespace skarvelons::world {

void encode_world_into(std::vector<std::uint8_t>& out, const World& world) {
    utils::encoding::encode_into(out, world);
}

std::vector<std::uint8_t> encode_world(const World& world) { return utils::encoding::encode(world); }

bool read_world(utils::encoding::Reader& r, World& world) { return utils::encoding::read(r, world); }

// Failures come back as the encoding's own Error value rather than a bool.
std::expected<World, utils::encoding::Error> decode_world(std::span<const std::uint8_t> bytes) {
    return utils::encoding::decode<World>(bytes);
}

std::string debug_string(const World& world) { return utils::debug::to_string(world); }

}  // namespace skarvelons::world
