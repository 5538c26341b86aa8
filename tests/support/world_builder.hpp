#pragma once
// Small worlds and block grids for the tests of the world rules.

#include <cstdint>
#include <string>
#include <vector>

#include "blocks/blocks.hpp"
#include "world/world.hpp"

namespace skarvelons::test {

// A grid drawn as text rows, the top row first; '#' is solid.
inline blocks::Blocks grid(const std::vector<std::string>& rows_top_down, std::uint32_t block_size = 1) {
    blocks::Blocks b;
    const auto h = static_cast<std::uint32_t>(rows_top_down.size());
    const auto w = h == 0 ? 0u : static_cast<std::uint32_t>(rows_top_down[0].size());
    b.grid_size = {w, h};
    b.block_size = block_size;
    b.cells.assign(static_cast<std::size_t>(w) * h, 0);
    for (std::uint32_t j = 0; j < h; ++j) {
        const std::string& row = rows_top_down[h - 1 - j];
        for (std::uint32_t i = 0; i < w; ++i) b.cells[i + w * j] = row[i] == '#' ? 1 : 0;
    }
    return b;
}

// An all-empty grid of w x h cells.
inline blocks::Blocks empty_grid(std::uint32_t w = 0, std::uint32_t h = 0, std::uint32_t block_size = 1) {
    blocks::Blocks b;
    b.grid_size = {w, h};
    b.block_size = block_size;
    b.cells.assign(static_cast<std::size_t>(w) * h, 0);
    return b;
}

inline world::World world_of_size(float w, float h, bool friendly_fire = false) {
    world::World world;
    world.config.size = {w, h};
    world.config.friendly_fire = friendly_fire;
    world.rng = utils::rng::Xoshiro128StarStar::seed_from_u64(7);
    return world;
}

inline world::Player ship_at(world::Vec2 pos, world::Vec2 vel = {}) {
    world::Player p;
    p.pos = pos;
    p.vel = vel;
    p.health = 50.0f;
    p.style.name = *world::player::style::PlayerName::try_new("ship");
    return p;
}

inline world::PlayerId pid(std::uint32_t v) { return world::PlayerId(v); }

}  // namespace skarvelons::test
