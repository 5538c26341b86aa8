#pragma once
// Draws the block map: every solid block as a textured fill and, with
// borders on, the shaded border along faces that meet open space. Sections
// of 32 x 32 blocks are meshed the first time they come into view and kept
// until the next reset; one shared index buffer serves them all.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>
#include <unordered_map>

#include "blocks/blocks.hpp"
#include "blocks/mesh.hpp"
#include "client/platform/gl/gl.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::render::blocks_gfx {

namespace gl = platform::gl;

// The most quads one draw may use.
inline constexpr std::uint32_t MAX_QUADS = 8192;

// What the block renderer needs of the match camera.
struct CameraView {
    glm::mat4 matrix{1.0f};       // world to clip space
    world::Vec2 centre;           // world units
    world::Vec2 shown;            // width and height of the world area shown
    float view_width_pixels = 0;  // width of the view on screen
};

inline constexpr std::array<gl::Attribute, 2> block_vertex_attributes{{{"pos", 0, 2}, {"tex_coords", 8, 2}}};
inline constexpr std::array<gl::Attribute, 3> block_border_vertex_attributes{
    {{"pos", 0, 2}, {"grad_pos", 8, 2}, {"grad_type", 16, 1}}};

struct Section {
    gl::VertexBuffer<blocks::mesh::BlockVertex> fill;
    gl::VertexBuffer<blocks::mesh::BlockBorderVertex> border;  // may be empty
    // The quads of each buffer that can touch given rows: a frame draws
    // only those, as the vertices of quads out of view still cost the
    // driver's vertex stage.
    blocks::mesh::RowQuads fill_rows, border_rows;
};

class Renderer {
public:
    // Reads "shaders/blocks.{vsh,fsh}" and "shaders/block_border.{vsh,fsh}"
    // under `data`, builds the quad indices, loads "textures/block.png" (Rgba)
    // and builds the two programs. The error names a file that cannot be
    // read or a program that does not build.
    static std::expected<Renderer, std::string> try_create(const std::filesystem::path& data);

    // Forgets every section and takes the size of the next grid.
    void reset(world::UVec2 grid_size);

    // Draws the visible sections of `grid`, which must be the size given to
    // the last reset, meshing the ones not seen before. With `borders` off
    // only the fill pass runs.
    void render(const gl::Frame& frame, const gl::DrawParams& params, const blocks::Blocks& grid, const CameraView& camera,
                bool borders);

    world::UVec2 section_counts() const { return counts_; }
    // Sections meshed so far (empty ones included).
    std::size_t meshed_sections() const { return sections_.size(); }
    // Whether a section was meshed, and whether it held any solid block.
    std::optional<bool> section_has_blocks(std::uint32_t column, std::uint32_t row) const;
    // Fill and border draws made by the last render, and the quads they drew.
    std::uint32_t last_draws() const { return last_draws_; }
    std::uint32_t last_quads() const { return last_quads_; }

private:
    static std::uint64_t key(std::uint32_t column, std::uint32_t row) {
        return (std::uint64_t{column} << 32) | row;
    }
    void draw_section(const gl::Frame& frame, const gl::DrawParams& params, const Section& section,
                      std::optional<blocks::mesh::RowRange> rows, const CameraView& camera, bool borders,
                      float alpha);

    std::unordered_map<std::uint64_t, std::optional<Section>> sections_;
    gl::IndexBuffer indices_;
    gl::Texture texture_;
    gl::Sampler sampler_;
    gl::Program fill_program_;
    gl::Program border_program_;
    world::UVec2 counts_;
    std::uint32_t last_draws_ = 0;
    std::uint32_t last_quads_ = 0;
};

}  // namespace skarvelons::client::render::blocks_gfx
