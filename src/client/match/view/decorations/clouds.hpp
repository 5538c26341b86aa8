#pragma once
// The cloud layers: one per layer of the cloud texture, each deeper than
// the last, moving with the camera by parallax.

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::decorations::clouds {

namespace gl = platform::gl;
using world::Vec2;

struct CloudLayer {
    Vec2 offset;  // texture units
    Vec2 scale;
    float depth = 0;
};

// Depth of layer i: 24 * 2.5^i.
float layer_depth(std::uint32_t i);
// How much a layer at `depth` is dimmed for a view of smaller side m.
float attenuation(float depth, float m);

struct Instance {
    Vec2 i_pos;
    Vec2 i_radii;
    std::uint32_t i_layer;
    float i_int;
    static constexpr std::array<gl::Attribute, 4> attributes{{
        {"i_pos", 0, 2},
        {"i_radii", 8, 2},
        {"i_layer", 16, 1, gl::AttributeType::UnsignedInt},
        {"i_int", 20, 1},
    }};
};
static_assert(sizeof(Instance) == 24);

// Every layer follows the camera's movement, slower the deeper it is.
void update(std::span<CloudLayer> layers, Vec2 displacement, Vec2 view_size);
// The first `n` layers' instances.
void instances(std::span<const CloudLayer> layers, std::size_t n, Vec2 view_size, std::vector<Instance>& out);

}  // namespace skarvelons::client::match::view::decorations::clouds
