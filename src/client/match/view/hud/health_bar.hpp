#pragma once
// Health bars: a small one above every ship and a large one at the bottom of
// the window for the followed ship, drawn as instances of one 12-vertex bar
// (opaque up to the fill, faint after it).

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <vector>

#include "client/match/view/hud/world_label.hpp"
#include "client/platform/gl/gl.hpp"

namespace skarvelons::client::match::view::hud::health_bar {

using world::Vec2;

struct Bar {
    std::array<float, 3> colour{};
    float fill = 0.0f;
    friend bool operator==(const Bar&, const Bar&) = default;
};

// Red through yellow to green up to full health; health above full shows as
// a blue bar of the excess.
Bar bar(float health_level);

// Positions in clip space, colour as fractions.
struct Instance {
    float i_pos[2];
    float i_size[2];
    float i_t;
    float i_colour[3];
};
static_assert(sizeof(Instance) == 32);

// The bar above a ship at `pos`: one world unit wide, 0.125 high, its left
// end 0.5 left of the ship and its bottom 1.25 above it.
Instance ship_instance(const world_label::Placement& placement, Vec2 pos, float health_level);
// The followed ship's bar: up to 200 points wide, centred, 15 to 30 points
// above the window's bottom edge; `screen` in points.
Instance followed_instance(Vec2 screen, float health_level);
// Its width in points for a screen `width` points wide.
float followed_width(float width);

struct Vertex {
    float v_pos[2];
    float v_alpha;
    float v_use_t;
};
static_assert(sizeof(Vertex) == 16);

// The two quads, drawn as triangles: a vertex with v_use_t 1 sits at the
// fill fraction.
inline constexpr std::array<Vertex, 12> VERTICES{{
    {{0, 0}, 0.875f, 0}, {{0, 0}, 0.875f, 1}, {{0, 1}, 0.875f, 1},
    {{0, 0}, 0.875f, 0}, {{0, 1}, 0.875f, 0}, {{0, 1}, 0.875f, 1},
    {{0, 0}, 0.25f, 1},  {{1, 0}, 0.25f, 0},  {{1, 1}, 0.25f, 0},
    {{0, 0}, 0.25f, 1},  {{0, 1}, 0.25f, 1},  {{1, 1}, 0.25f, 0},
}};

namespace renderer {

class Renderer {
public:
    // Reads "shaders/health_bar.vsh" and ".fsh" under `data`.
    static std::expected<Renderer, std::string> try_new(const std::filesystem::path& data);

    void push(const Instance& instance) { instances_.push_back(instance); }
    const std::vector<Instance>& instances() const { return instances_; }
    std::uint32_t instance_capacity() const { return instance_buffer_.capacity(); }

    // Uploads and draws the frame's bars, then empties the list.
    std::expected<void, std::string> render(const platform::Frame& frame, const platform::gl::DrawParams& params);

private:
    platform::gl::Program program_;
    platform::gl::VertexBuffer<Vertex> vertices_;
    platform::gl::VertexBuffer<Instance> instance_buffer_;
    std::vector<Instance> instances_;
};

}  // namespace renderer

}  // namespace skarvelons::client::match::view::hud::health_bar
