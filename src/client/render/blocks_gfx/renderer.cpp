/*
 * Draws the block grid section by section, where each section's meshed buffers are cached under a
 * key packed from its column and row. Call reset with the grid size before render, and call it
 * again whenever the grid changes. Render meshes a visible section the first time it sees one,
 * into immutable fill and border vertex buffers, or into an empty entry if the section holds no
 * blocks. Each frame it draws only the quad ranges that cover the rows in view. Both passes index
 * through one shared buffer of MAX_QUADS quads, so a section whose buffer holds more quads than
 * that is fatal.
 */
#include "client/render/blocks_gfx/renderer.hpp"

#include <vector>

#include <fmt/format.h>

#include "client/render/texture/texture.hpp"

namespace skarvelons::client::render::blocks_gfx {

// Shader texts are read first, then the texture is loaded and the programs are built, and the
// first failure returns that step's error. The index buffer and sampler go through gl::expect and
// never produce a returned error.
std::expected<Renderer, std::string> Renderer::try_create(const std::filesystem::path& data) {
    Renderer r;
    auto fill = gl::read_shader_pair(data, "blocks");
    if (!fill) return std::unexpected(fill.error());
    auto border = gl::read_shader_pair(data, "block_border");
    if (!border) return std::unexpected(border.error());
    std::vector<std::uint32_t> indices;
    // Each quad k takes six indices, two triangles (0,1,2) and (1,2,3) over vertices 4k..4k+3.
    // Quad 2, for example, gives 8,9,10,9,10,11. Any section's quads can then draw from this one
    // buffer by index offset.
    indices.reserve(std::size_t{MAX_QUADS} * 6);
    for (std::uint32_t k = 0; k < MAX_QUADS; ++k)
        for (std::uint32_t i : {0u, 1u, 2u, 1u, 2u, 3u}) indices.push_back(4 * k + i);
    r.indices_ = gl::expect(gl::IndexBuffer::immutable(indices), "block quad indices");
    auto texture = png::load(data / "textures" / "block.png", png::ColourType::Rgba);
    if (!texture) return std::unexpected(texture.error());
    r.texture_ = std::move(*texture);
    r.sampler_ = gl::expect(gl::Sampler::try_new(gl::repeating_trilinear), "block sampler");
    auto fill_program = gl::build_program("blocks", *fill);
    if (!fill_program) return std::unexpected(fill_program.error());
    r.fill_program_ = std::move(*fill_program);
    auto border_program = gl::build_program("block_border", *border);
    if (!border_program) return std::unexpected(border_program.error());
    r.border_program_ = std::move(*border_program);
    return r;
}

// Clearing the map drops every cached section buffer. The reserve is the largest number of keys
// the map can hold, one per section, computed in size_t.
void Renderer::reset(world::UVec2 grid_size) {
    counts_ = blocks::mesh::section_counts(grid_size);
    sections_.clear();
    sections_.reserve(std::size_t{counts_.x} * counts_.y);
}

// Three answers: nullopt when the section has not been visited since the reset, false when it was
// meshed with no blocks (its entry holds nullopt), and true when it owns buffers.
std::optional<bool> Renderer::section_has_blocks(std::uint32_t column, std::uint32_t row) const {
    auto it = sections_.find(key(column, row));
    if (it == sections_.end()) return std::nullopt;
    return it->second.has_value();
}

void Renderer::render(const gl::Frame& frame, const gl::DrawParams& params, const blocks::Blocks& grid,
                      const CameraView& camera, bool borders) {
    // The counters are zeroed before any early return, so a frame that draws nothing reports 0
    // draws and 0 quads.
    last_draws_ = 0;
    last_quads_ = 0;
    // With zero sections in either direction there is nothing to index.
    if (counts_.x == 0 || counts_.y == 0) return;
    // A grid other than the one of the last reset would index outside it.
    if (blocks::mesh::section_counts(grid.grid_size) != counts_)
        gl::fatal(fmt::format("block grid of {}x{} drawn after a reset for {}x{} sections", grid.grid_size.x,
                              grid.grid_size.y, counts_.x, counts_.y));
    // The bounds are inclusive, as the loops below use <=. Nullopt means no section is in view.
    const auto range = blocks::mesh::visible_sections(grid.grid_size, grid.block_size, counts_, camera.centre, camera.shown);
    if (!range) return;
    // Computed once per frame from the on-screen pixel width and the world width shown, and shared
    // by every border draw.
    const float alpha = blocks::mesh::border_alpha(camera.view_width_pixels, camera.shown.x);
    for (std::uint32_t row = range->first_row; row <= range->last_row; ++row) {
        // Every visible section is visited (and meshed when first seen); of
        // each, only the rows the camera can show are drawn.
        const auto rows = blocks::mesh::rows_in_view(grid.grid_size.y, grid.block_size, row, camera.centre.y,
                                                     camera.shown.y);
        // The row span depends only on the section row and the camera's y, so it is computed once
        // per section row and reused for each column.
        for (std::uint32_t column = range->first_column; column <= range->last_column; ++column) {
            // Meshing happens only when the key is new. A section with no blocks keeps its empty
            // entry, so it is never meshed again until the next reset.
            auto [it, inserted] = sections_.try_emplace(key(column, row));
            if (inserted) {
                auto meshed = blocks::mesh::mesh_section(grid, column, row);
                // A meshing error aborts rather than leaving a half-filled entry.
                if (!meshed) gl::fatal("block section: " + meshed.error());
                // An empty mesh leaves the entry as nullopt. It still counts in meshed_sections.
                if (!meshed->empty()) {
                    Section s;
                    s.fill = gl::expect(gl::VertexBuffer<blocks::mesh::BlockVertex>::immutable(meshed->fill),
                                        "block fill buffer");
                    s.border = gl::expect(gl::VertexBuffer<blocks::mesh::BlockBorderVertex>::immutable(meshed->border),
                                          "block border buffer");
                    s.fill_rows = meshed->fill_rows;
                    s.border_rows = meshed->border_rows;
                    it->second = std::move(s);
                }
            }
            // An empty entry has no draw.
            if (it->second) draw_section(frame, params, *it->second, rows, camera, borders, alpha);
        }
    }
}

void Renderer::draw_section(const gl::Frame& frame, const gl::DrawParams& params, const Section& section,
                            std::optional<blocks::mesh::RowRange> rows, const CameraView& camera, bool borders,
                            float alpha) {
    // The check runs on the whole buffer, not just the drawn range, because quads beyond MAX_QUADS
    // have no indices. For example, 32800 vertices make 8200 quads, which is over 8192 and fatal.
    auto check = [](std::uint32_t vertices) {
        const std::uint32_t quads = vertices / 4;
        if (quads > MAX_QUADS) gl::fatal(fmt::format("block section of {} quads exceeds {}", quads, MAX_QUADS));
    };
    check(section.fill.len());
    // With no rows in view the range is empty and the pass is skipped. Otherwise the draw starts
    // at index first*6, as each quad takes six indices. For example, first 10 and count 5 draw
    // indices 60 to 89.
    const auto fill = rows ? section.fill_rows.quads(*rows) : blocks::mesh::QuadRange{};
    if (fill.count() > 0) {
        gl::expect(gl::draw(frame, fill_program_, params, {section.fill.per_vertex(block_vertex_attributes)},
                            {.primitive = gl::Primitive::Triangles,
                             .count = fill.count() * 6,
                             .indices = &indices_,
                             .first = fill.first * 6},
                            {{"u_matrix", camera.matrix}, {"u_texture", gl::TextureUnit{&texture_, &sampler_}}}),
                   "block fill draw");
        // One draw call is counted per pass that actually draws.
        ++last_draws_;
        last_quads_ += fill.count();
    }
    // The border check and draw are skipped when borders are off or the section has no border
    // quads.
    if (!borders || section.border.len() == 0) return;
    check(section.border.len());
    const auto border = rows ? section.border_rows.quads(*rows) : blocks::mesh::QuadRange{};
    // Rows in view may hold fill quads but no border quads.
    if (border.count() == 0) return;
    gl::expect(gl::draw(frame, border_program_, params, {section.border.per_vertex(block_border_vertex_attributes)},
                        {.primitive = gl::Primitive::Triangles,
                         .count = border.count() * 6,
                         .indices = &indices_,
                         .first = border.first * 6},
                        {{"u_alpha", alpha}, {"u_matrix", camera.matrix}}),
               "block border draw");
    // Quads are tallied as quads, not indices or vertices.
    ++last_draws_;
    last_quads_ += border.count();
}

}  // namespace skarvelons::client::render::blocks_gfx
