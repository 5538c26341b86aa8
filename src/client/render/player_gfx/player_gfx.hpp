#pragma once
// Ship graphics, built once per client run and shared by the match and the
// settings screen's preview: the ship mesh, its texture and the "player"
// program. Colour and everything else that differs between ships travels in
// the per-instance data, so one object serves every ship.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::render::player_gfx {

namespace gl = platform::gl;
using world::Vec2;

struct Vertex {
    Vec2 v_pos;
    Vec2 v_tex_coords;
    static constexpr std::array<gl::Attribute, 2> attributes{{{"v_pos", 0, 2}, {"v_tex_coords", 8, 2}}};
};
static_assert(sizeof(Vertex) == 16);

struct Instance {
    Vec2 i_pos;
    Vec2 i_dir;  // unit vector of the heading
    std::array<float, 3> i_colour{};
    float i_brightness = 1;
    float i_alpha = 1;
    static constexpr std::array<gl::Attribute, 5> attributes{{
        {"i_pos", 0, 2},
        {"i_dir", 8, 2},
        {"i_colour", 16, 3},
        {"i_brightness", 28, 1},
        {"i_alpha", 32, 1},
    }};
};
static_assert(sizeof(Instance) == 36);

// The ship along +x: nose (0.5, 0), rear corners (-0.5, +-0.5), side points
// (0.25, +-0.375), a notch at (-0.25, 0); four triangles, the lower half
// mirroring the upper one's texture coordinates.
inline constexpr std::array<Vertex, 12> SHIP_MESH{{
    {{-0.5f, 0.5f}, {0, 0}}, {{0.25f, 0.375f}, {0.75f, 0.25f}}, {{0.5f, 0}, {1, 1}},
    {{-0.5f, 0.5f}, {0, 0}}, {{-0.25f, 0}, {0.25f, 1}}, {{0.5f, 0}, {1, 1}},
    {{-0.5f, -0.5f}, {0, 0}}, {{0.25f, -0.375f}, {0.75f, 0.25f}}, {{0.5f, 0}, {1, 1}},
    {{-0.5f, -0.5f}, {0, 0}}, {{-0.25f, 0}, {0.25f, 1}}, {{0.5f, 0}, {1, 1}},
}};

struct PlayerGfx {
    gl::VertexBuffer<Vertex> vertices;
    gl::Texture texture;  // "textures/player.png": grey in red, alpha in green
    gl::Program program;  // "player"
    gl::Sampler sampler;  // clamped, trilinear

    // Draws the first `count` ships of `instances` in one instanced draw.
    void draw(const gl::Frame& frame, const gl::DrawParams& params, const gl::VertexSource& instances,
              std::uint32_t count, const glm::mat4& matrix) const;
};

// Builds the ship graphics on the first request and hands out the same
// object afterwards; never emptied.
class PlayerGfxCache {
public:
    // `data_root` is the folder holding "data". Reads "shaders/player.vsh",
    // "shaders/player.fsh", builds the mesh, loads "textures/player.png" as
    // GrayscaleAlpha and builds the program, in that order, only the first
    // time. A file that cannot be read or does not build is the error (the
    // cache stays empty); GL objects that cannot be made are fatal.
    std::expected<std::shared_ptr<PlayerGfx>, std::string> get(const std::filesystem::path& data_root);
    bool filled() const { return gfx_ != nullptr; }

private:
    std::shared_ptr<PlayerGfx> gfx_;
};

// The ships of one frame: the own ship's instance is held back and drawn
// last, over every other ship.
class ShipBatch {
public:
    ShipBatch();
    void add(const Instance& instance) { staging_.push_back(instance); }
    void add_own(const Instance& instance) { own_ = instance; }
    // Uploads the staged ships (growing the buffer by powers of two), the
    // own ship last, draws them and empties the staging list.
    void draw(const PlayerGfx& gfx, const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix);

    std::uint32_t capacity() const { return buffer_.capacity(); }
    // The instances as last uploaded, in drawing order.
    const std::vector<Instance>& uploaded() const { return uploaded_; }

private:
    std::vector<Instance> staging_;
    std::vector<Instance> uploaded_;
    std::optional<Instance> own_;
    gl::VertexBuffer<Instance> buffer_;
};

}  // namespace skarvelons::client::render::player_gfx
