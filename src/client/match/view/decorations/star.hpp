#pragma once
// One sprite star of the sky, drifting in three dimensions behind the world
// plane.

#include <array>
#include <cstdint>

#include "client/match/view/decorations/random.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::decorations::star {

using world::Vec2;

// Deepest a star may be, in world units behind the world plane.
inline constexpr float MAX_DEPTH = 400.0f;

// The smaller view side; if one side is NaN, the other.
float min_side(Vec2 view_size);

struct Star {
    Vec2 pos;  // from the camera centre, on the star's own depth plane
    float depth = 0;
    std::array<float, 3> vel{};  // x, y in world units per second, z in depth units
    float brightness = 1;
    float age = 0;  // seconds since placed; +infinity for stars that fill the count
    std::uint32_t layer = 0;

    // A star somewhere in the visible area at its depth (a fresh random
    // depth unless `keep_depth`), widened on each side by `radius` (a
    // fraction of the window's width and height).
    static Star reset(bool keep_depth, std::uint32_t layer, Vec2 view_size, float age, float depth, Vec2 radius,
                      Rng& rng);
};

}  // namespace skarvelons::client::match::view::decorations::star
