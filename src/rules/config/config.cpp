/*
 * Checks the block grid's size against a 32-bit count, and reads the `World` record into a
 * WorldConfig.
 */
#include "rules/config/config.hpp"

#include <fmt/format.h>

#include "utils/notation/reader.hpp"

namespace skarvelons::rules::config::blocks {

std::optional<std::string> check_notation(const BlockConfig& blocks) {
    const std::uint64_t count = std::uint64_t{blocks.grid_size.x} * blocks.grid_size.y;
    // The product is formed in 64 bits, so a 65536 by 65536 grid is caught instead of wrapping to
    // zero.
    if (count <= UINT32_MAX) return std::nullopt;
    return fmt::format("invalid `grid_size` in `Blocks`: {} × {} is {} blocks, more than {}",
                       blocks.grid_size.x, blocks.grid_size.y, count, UINT32_MAX);
}

}  // namespace skarvelons::rules::config::blocks

namespace skarvelons::utils::notation {
namespace {

struct WorldRecord {
    utils::Vec2 size;
    bool friendly_fire = false;

    static constexpr std::string_view type_name = "World";
    static constexpr auto fields = std::tuple{
        utils::fields::required("size", &WorldRecord::size),
        utils::fields::field("friendly_fire", &WorldRecord::friendly_fire),
    };
};

}  // namespace

bool read_notation(Reader& r, world::config::WorldConfig& out) {
    WorldRecord record;
    // The record is filled first and copied only on success, so out keeps its values when reading
    // fails.
    if (!r.read(record)) return false;
    out.size = record.size;
    out.friendly_fire = record.friendly_fire;
    return true;
}

}  // namespace skarvelons::utils::notation
