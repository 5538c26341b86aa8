/*
 * Places one star of the field at random: a depth (kept or drawn anew), a position spread over the
 * area seen at that depth, a velocity of 0.75·unit − 0.375 on each of the three axes, and a
 * brightness of 0.625 + 0.375·unit.
 */
#include "client/match/view/decorations/star.hpp"

#include <cmath>

namespace skarvelons::client::match::view::decorations::star {

float min_side(Vec2 view_size) { return std::fmin(view_size.x, view_size.y); }

Star Star::reset(bool keep_depth, std::uint32_t layer, Vec2 view_size, float age, float depth, Vec2 radius,
                 Rng& rng) {
    Star s;
    s.depth = keep_depth ? depth : MAX_DEPTH * unit(rng);
    const float m = min_side(view_size);
    const float ux = unit(rng), uy = unit(rng);
    // The area seen grows with depth. For example, with m = 100 and depth 300, widen is 4, so with
    // a zero radius a view 160 wide spreads x over 4·160·(ux − 0.5), about ±320.
    const float widen = (m + s.depth) / m;
    s.pos = {widen * view_size.x * (2.0f * radius.x + 1.0f) * (ux - 0.5f),
             widen * view_size.y * (2.0f * radius.y + 1.0f) * (uy - 0.5f)};
    for (auto& v : s.vel) v = 0.75f * unit(rng) - 0.375f;
    s.brightness = 0.375f * unit(rng) + 0.625f;
    s.age = age;
    s.layer = layer;
    return s;
}

}  // namespace skarvelons::client::match::view::decorations::star
