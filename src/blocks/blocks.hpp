#pragma once
// The grid of square blocks that ships and bullets collide with. It is not
// part of the world: it is built once per game and passed beside it.

#include <cstdint>
#include <span>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "utils/vec2.hpp"

namespace skarvelons::blocks {

class RangeIter;

// One byte per cell, 0 empty and 1 solid; the cell in column i and row j is
// at i + W * j, row 0 at the bottom. Centred on the world origin.
struct Blocks {
    std::vector<std::uint8_t> cells;
    utils::UVec2 grid_size;  // x = columns W, y = rows H
    std::uint32_t block_size = 1;

    // A generated block map (W * H values in cell order): above 0 is solid,
    // NaN is empty.
    static Blocks from_map(std::span<const float> values, utils::UVec2 grid_size, std::uint32_t block_size);

    // Cells that can overlap the disc around `centre`, clamped to the grid.
    RangeIter iter_range(utils::Vec2 centre, float radius) const;

    friend bool operator==(const Blocks&, const Blocks&) = default;

    static constexpr std::string_view type_name = "Blocks";
    static constexpr auto fields = std::tuple{
        utils::fields::required("cells", &Blocks::cells),
        utils::fields::required("grid_size", &Blocks::grid_size),
        utils::fields::required("block_size", &Blocks::block_size),
    };
};

}  // namespace skarvelons::blocks

#include "blocks/range_iter.hpp"
