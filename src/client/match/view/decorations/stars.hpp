#pragma once
// The star field: keeps the stars' screen places while the camera moves or
// zooms and the window changes, wraps or replaces the stars that leave the
// view, keeps the count at the density per megapixel, and gives each
// frame's star instances.

#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "client/match/view/decorations/star.hpp"
#include "client/platform/gl/gl.hpp"

namespace skarvelons::client::match::view::decorations::stars {

namespace gl = platform::gl;
using star::Star;
using world::Vec2;

struct Instance {
    Vec2 i_pos;  // normalised device coordinates
    float i_alpha;
    std::uint32_t i_layer;
    static constexpr std::array<gl::Attribute, 3> attributes{{
        {"i_pos", 0, 2},
        {"i_alpha", 8, 1},
        {"i_layer", 12, 1, gl::AttributeType::UnsignedInt},
    }};
};
static_assert(sizeof(Instance) == 16);

// Stars for a window of `window` pixels at `density` per million pixels
// (clamped to 0..MAX_STAR_DENSITY, NaN as 0), rounded half away from zero.
std::uint64_t target_count(float density, Vec2 window);

class Stars {
public:
    std::vector<Star> list;
    // One radius pair in pixels per star texture layer.
    std::vector<std::array<float, 2>> radii;
    Vec2 previous_view_size;
    float density = 0;

    // A random layer and its radius as a fraction of the surface size.
    std::pair<std::uint32_t, Vec2> get_layer(Vec2 surface, Rng& rng) const;

    // One frame: `displacement` is the camera's movement, `window` the
    // window size in pixels, `surface` the inner size the radii refer to.
    void update(float dt, Vec2 displacement, Vec2 view_size, Vec2 window, Vec2 surface, Rng& rng);

    // The instances of the frame, in list order.
    void instances(Vec2 view_size, std::vector<Instance>& out) const;
};

}  // namespace skarvelons::client::match::view::decorations::stars
