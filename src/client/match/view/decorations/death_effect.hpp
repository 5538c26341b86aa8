#pragma once
// A killed ship breaks into textured, spinning, glowing pieces cut along
// the outlines of one pattern of the `explosions` file.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <glm/mat4x4.hpp>

#include "client/match/view/decorations/assets.hpp"
#include "client/match/view/decorations/random.hpp"
#include "client/platform/gl/gl.hpp"
#include "world/colour.hpp"
#include "world/player/direction.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::decorations::death_effect {

namespace gl = platform::gl;
using world::Vec2;

struct Fragment {
    struct Point {
        Vec2 local;  // from the centre, turned by the ship's heading
        Vec2 tex_coords;
    };
    std::vector<Point> outline;
    Vec2 pos;
    Vec2 vel;
    float cooling = 1;
    float angle = 0;
    float spin = 0;
    float time_left = 0;
    float lifetime = 0;
    float temp = 0;
    world::colour::Colour colour;
};

// The pieces of `pattern` for a ship at `pos` moving at `vel` with the
// unit heading `heading`, appended to `out` in the pattern's order.
void break_up(const assets::Pattern& pattern, Vec2 pos, Vec2 vel, Vec2 heading, world::colour::Colour colour,
              Rng& rng, std::vector<Fragment>& out);

// One frame: every piece moves, turns and cools; those whose time is up
// go, the others keep their order.
void advance(std::vector<Fragment>& fragments, float dt);

struct Vertex {
    Vec2 v_pos;
    Vec2 v_tex_coords;
    std::array<float, 3> v_colour;
    float v_alpha;
    std::array<float, 3> v_temp;
    static constexpr std::array<gl::Attribute, 5> attributes{{
        {"v_pos", 0, 2},
        {"v_tex_coords", 8, 2},
        {"v_colour", 16, 3},
        {"v_alpha", 28, 1},
        {"v_temp", 32, 3},
    }};
};
static_assert(sizeof(Vertex) == 44);

// One vertex per outline point and a triangle fan per piece.
void build_mesh(const std::vector<Fragment>& fragments, std::vector<Vertex>& vertices,
                std::vector<std::uint32_t>& indices);

class DeathEffect {
public:
    std::vector<assets::Pattern> patterns;
    std::vector<Fragment> fragments;

    // Reads "explosions", then "shaders/death_effect" under `data`; the
    // error names the file that cannot be read or decoded, or the program
    // that does not build.
    static std::expected<DeathEffect, std::string> try_create(const std::filesystem::path& data);

    // The pieces of a random pattern.
    void add(Vec2 pos, Vec2 vel, world::player::direction::Direction dir, world::colour::Colour colour, Rng& rng);

    // Advances the pieces by `dt` and draws them with the ship texture.
    void render(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix, float dt,
                const gl::Texture& ship_texture);

    std::uint32_t vertex_capacity() const { return vertices_.capacity(); }
    std::uint32_t index_capacity() const { return indices_.capacity(); }

private:
    gl::VertexBuffer<Vertex> vertices_;
    gl::IndexBuffer indices_;
    gl::Program program_;
    gl::Sampler sampler_;
    std::vector<Vertex> vertex_scratch_;
    std::vector<std::uint32_t> index_scratch_;
};

}  // namespace skarvelons::client::match::view::decorations::death_effect
