/*
 * Answers two questions about a ship's disc against the block grid. colliding stops at the first
 * solid cell the disc overlaps. block_normals walks every cell in range and appends one outward
 * unit normal for each cell it overlaps; cell_normal picks that normal from where the centre lies
 * relative to the square.
 */
#include "world/player/collision.hpp"

#include <cmath>

#include "world/player/player.hpp"

namespace skarvelons::world::player::collision {

namespace {
// Each component of a 45-degree unit vector, used when the corner direction cannot be normalised.
constexpr float DIAGONAL = 0.70710677f;

// A vector scaled to unit length; false when rounding (or a zero length)
// leaves it off unit length by 0.000001 or more.
bool normalise(Vec2 v, Vec2& out) {
    const float len = std::sqrt(v.x * v.x + v.y * v.y);
    // A zero length makes inv infinite and out NaN, so the comparison below fails and the caller
    // falls back.
    const float inv = 1.0f / len;
    out = v * inv;
    return std::fabs(out.length_squared() - 1.0f) < 0.000001f;
}

struct Square {
    float x0, y0, x1, y1;
};

Vec2 cell_normal(Vec2 c, const Square& cell) {
    const bool left = c.x < cell.x0;
    const bool right = c.x > cell.x1;
    const bool below = c.y < cell.y0;
    const bool above = c.y > cell.y1;
    // Centre inside the square: the normal is along the axis of larger offset from the centre,
    // with ties going to x.
    if (!left && !right && !below && !above) {
        const Vec2 centre{(cell.x0 + cell.x1) * 0.5f, (cell.y0 + cell.y1) * 0.5f};
        const Vec2 e = c - centre;
        if (std::fabs(e.y) > std::fabs(e.x)) return {0.0f, std::copysign(1.0f, e.y)};
        return {std::copysign(1.0f, e.x), 0.0f};
    }
    if (!below && !above) return {left ? -1.0f : 1.0f, 0.0f};
    if (!left && !right) return {0.0f, below ? -1.0f : 1.0f};
    // Beyond both an x and a y edge: the normal points from the nearest corner to the centre.
    const Vec2 corner{left ? cell.x0 : cell.x1, below ? cell.y0 : cell.y1};
    Vec2 n;
    if (normalise(c - corner, n)) return n;
    return {left ? -DIAGONAL : DIAGONAL, below ? -DIAGONAL : DIAGONAL};
}
}  // namespace

bool colliding(const GridView& grid, Vec2 pos) {
    return grid.visit(pos, RADIUS, [&](float x0, float y0, float x1, float y1) {
        return disc_touches_rect(pos.x, pos.y, x0, y0, x1, y1, RADIUS, RADIUS_SQUARED);
    });
}

void block_normals(const GridView& grid, Vec2 pos, std::vector<Vec2>& out) {
    grid.visit(pos, RADIUS, [&](float x0, float y0, float x1, float y1) {
        if (disc_touches_rect(pos.x, pos.y, x0, y0, x1, y1, RADIUS, RADIUS_SQUARED)) {
            out.push_back(cell_normal(pos, Square{x0, y0, x1, y1}));
        }
        // Answering false keeps visit going over every cell in range.
        return false;
    });
}

}  // namespace skarvelons::world::player::collision
