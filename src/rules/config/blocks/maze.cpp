/*
 * Builds a wall map from a grid of square rooms. carve opens a spanning set of passages by
 * randomised depth-first search from a random room. open_and_close then opens or closes some walls
 * with one random draw each. generate paints the rooms, passages and wall corners into a map that
 * starts as all wall. Both passes share one generator seeded from the operator, so a given seed
 * and grid give one fixed maze.
 */
#include "rules/config/blocks/maze.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "rules/config/blocks/rng.hpp"
#include "utils/float_text.hpp"

namespace skarvelons::rules::config::blocks::maze {
namespace {

// The four direction bits mark a passage open toward that neighbour; visited is set once the
// carving reaches the room.
enum : std::uint8_t {
    west = 1,
    east = 2,
    south = 4,
    north = 8,
    visited = 16,
};

// One byte per room, rows of rooms from the bottom.
struct Rooms {
    std::uint64_t nx;
    std::uint64_t ny;
    std::vector<std::uint8_t> cells;

    std::uint8_t& at(std::uint64_t x, std::uint64_t y) { return cells[y * nx + x]; }
};

void carve(Rooms& rooms, BlockRng& rng) {
    struct Pos {
        std::uint32_t x, y;
    };
    const std::uint32_t sx = static_cast<std::uint32_t>(rng.below(rooms.nx));
    const std::uint32_t sy = static_cast<std::uint32_t>(rng.below(rooms.ny));
    rooms.at(sx, sy) |= visited;
    std::vector<Pos> stack{{sx, sy}};

    struct Step {
        int dx, dy;
        std::uint8_t here, there;
    };
    static constexpr Step steps[4] = {
        {-1, 0, west, east}, {1, 0, east, west}, {0, -1, south, north}, {0, 1, north, south}};

    while (!stack.empty()) {
        const Pos p = stack.back();
        // A room is popped and, when it still has an unvisited neighbour, pushed back under the
        // new one. The search then backtracks through it once that branch is exhausted.
        stack.pop_back();
        const Step* candidates[4];
        std::uint64_t count = 0;
        for (const Step& s : steps) {
            if (s.dx < 0 && p.x == 0) continue;
            if (s.dx > 0 && p.x + std::uint64_t{1} >= rooms.nx) continue;
            if (s.dy < 0 && p.y == 0) continue;
            if (s.dy > 0 && p.y + std::uint64_t{1} >= rooms.ny) continue;
            if (rooms.at(p.x + s.dx, p.y + s.dy) & visited) continue;
            candidates[count++] = &s;
        }
        if (count == 0) continue;
        const Step& s = *candidates[rng.below(count)];
        const Pos n{p.x + s.dx, p.y + s.dy};
        stack.push_back(p);
        // Both rooms get the matching bit, so a passage reads the same from either side.
        rooms.at(p.x, p.y) |= s.here;
        rooms.at(n.x, n.y) |= s.there | visited;
        stack.push_back(n);
    }
}

void open_and_close(Rooms& rooms, BlockRng& rng, float open_prob, float close_prob) {
    // One draw u per wall: u below open_prob opens it, u at or above 1 - close_prob closes it, and
    // anything between keeps it. With 0.2 and 0.1, 20% open, 10% close and 70% stay as carved.
    const float close_above = 1.0f - close_prob;
    auto decide = [&](std::uint8_t& a, std::uint8_t abit, std::uint8_t& b, std::uint8_t bbit) {
        const float u = rng.unit();
        if (open_prob > u) {
            a |= abit;
            b |= bbit;
        } else if (u >= close_above) {
            a &= static_cast<std::uint8_t>(~abit);
            b &= static_cast<std::uint8_t>(~bbit);
        }
    };
    // Only rooms outside the last row and the last column are visited; each decides its east wall
    // and then its north wall, in that order of draws.
    for (std::uint64_t y = 0; y + 1 < rooms.ny; ++y) {
        for (std::uint64_t x = 0; x + 1 < rooms.nx; ++x) {
            decide(rooms.at(x, y), east, rooms.at(x + 1, y), west);
            decide(rooms.at(x, y), north, rooms.at(x, y + 1), south);
        }
    }
}

}  // namespace

std::expected<BlockMap, std::string> generate(const op::Maze& m, utils::UVec2 grid) {
    const std::uint64_t W = m.wall_thickness.get();
    const std::uint64_t O = m.open_thickness.get();
    if (W > max_wall_thickness) {
        return std::unexpected(fmt::format("wall thickness too large, got {}, expected at most {}", W,
                                           max_wall_thickness));
    }
    if (std::isnan(m.open_prob) || std::isnan(m.close_prob) || m.open_prob < 0.0f ||
        m.close_prob < 0.0f || m.open_prob + m.close_prob > 1.0f) {
        return std::unexpected(fmt::format(
            "opening and closing probabilities must be non-negative and cannot sum to more than one, "
            "got open_prob = {} and close_prob = {}",
            utils::float_plain(m.open_prob), utils::float_plain(m.close_prob)));
    }

    const std::uint64_t gx = grid.x;
    const std::uint64_t gy = grid.y;
    // p is the pitch from one room's start to the next. For a 10-wide grid with O = 2 and W = 1, p
    // = 3, room_x = 8 and nx = 8 / 3 + 1 = 3 rooms, at columns 0, 3 and 6.
    const std::uint64_t p = W + O;
    const std::uint64_t room_x = gx > O ? gx - O : 0;
    const std::uint64_t room_y = gy > O ? gy - O : 0;
    BlockMap map(gx * gy, 0.0f);
    // A grid too small for two rooms along either axis gives an all-open map.
    if (room_x < p || room_y < p) return map;

    Rooms rooms{room_x / p + 1, room_y / p + 1, {}};
    rooms.cells.assign(rooms.nx * rooms.ny, 0);
    BlockRng rng(m.seed);
    carve(rooms, rng);
    open_and_close(rooms, rng, m.open_prob, m.close_prob);

    std::fill(map.begin(), map.end(), 1.0f);
    // Clears columns [x0, x1) of rows [y0, y1), clipped to the grid.
    auto clear = [&](std::uint64_t x0, std::uint64_t x1, std::uint64_t y0, std::uint64_t y1) {
        x1 = std::min(x1, gx);
        y1 = std::min(y1, gy);
        if (x0 >= x1) return;
        for (std::uint64_t y = y0; y < y1; ++y) {
            float* row = map.data() + y * gx;
            std::fill(row + x0, row + x1, 0.0f);
        }
    };
    // The columns and rows past the last room are left open: columns 8 and 9 in the example above.
    clear((rooms.nx - 1) * p + O, gx, 0, gy);
    clear(0, gx, (rooms.ny - 1) * p + O, gy);

    for (std::uint64_t cy = 0; cy < rooms.ny; ++cy) {
        for (std::uint64_t cx = 0; cx < rooms.nx; ++cx) {
            const std::uint8_t r = rooms.at(cx, cy);
            // The carving reaches each room because the room grid is connected; an unvisited room
            // means that rule failed.
            if (!(r & visited)) {
                std::fputs("maze room left unvisited by the carving\n", stderr);
                std::abort();
            }
            const std::uint64_t x0 = cx * p;
            const std::uint64_t y0 = cy * p;
            clear(x0, x0 + O, y0, y0 + O);
            if (r & east) clear(x0 + O, x0 + p, y0, y0 + O);
            if (r & north) clear(x0, x0 + O, y0 + O, y0 + p);
            // The wall corner between four rooms is cleared only when all four passages around it
            // are open; otherwise a pillar stays.
            if ((r & east) && (r & north) && cx + 1 < rooms.nx && cy + 1 < rooms.ny) {
                const std::uint8_t diag = rooms.at(cx + 1, cy + 1);
                if ((diag & west) && (diag & south)) clear(x0 + O, x0 + p, y0 + O, y0 + p);
            }
        }
    }
    return map;
}

}  // namespace skarvelons::rules::config::blocks::maze
