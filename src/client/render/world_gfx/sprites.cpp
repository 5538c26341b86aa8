/*
 * Builds and draws the world renderer's instanced pieces: the border mesh, the textured sprite
 * quads and the special areas. Each try_create reads its shader pair first, then makes its buffers
 * and builds its program, returning the first read or build error. Buffer creation itself goes
 * through gl::expect rather than the result. Each draw binds a per-vertex mesh and passes the
 * camera matrix as u_matrix. Sprites and areas also bind a per-instance buffer laid out by an
 * attribute table. Sprites is instantiated here for the four instance types the header declares
 * extern.
 */
#include "client/render/world_gfx/sprites.hpp"

#include <cmath>
#include <limits>
#include <string>

namespace skarvelons::client::render::world_gfx {

namespace {

// Corner kinds of the border mesh: the world's centre taken at a screen
// corner or edge (both axes from clip space), a world edge at a screen edge
// (x from clip space, y from the world) and a world corner.
constexpr BorderVertex screen(float nx, float ny) { return {{0, 0}, {nx, ny}, {1, 1}}; }
// x comes from clip space at nx and y from the world at its edge wy; use_ndc (1, 0) makes that
// choice per axis.
constexpr BorderVertex edge(float wy, float nx) { return {{0, wy}, {nx, 0}, {1, 0}}; }
// Both axes come from the world, with use_ndc (0, 0).
constexpr BorderVertex corner(float wx, float wy) { return {{wx, wy}, {0, 0}, {0, 0}}; }

}  // namespace

// Clip-space ±2 lies beyond the screen's ±1, so the bands cover the screen's edges wherever the
// camera sits. The bottom band, for example, joins the screen's lower corners (-2, -2) and (2, -2)
// to the world's bottom edge y = -0.5 taken at x = ±2. The side strips join those edge points to
// the world corners at ±0.5.
const std::array<BorderVertex, 24> BORDER_MESH{{
    // below the world
    screen(-2, -2), screen(2, -2), edge(-0.5f, 2),
    screen(-2, -2), edge(-0.5f, -2), edge(-0.5f, 2),
    // above the world
    screen(-2, 2), screen(2, 2), edge(0.5f, 2),
    screen(-2, 2), edge(0.5f, -2), edge(0.5f, 2),
    // left of the world
    edge(-0.5f, -2), corner(-0.5f, -0.5f), corner(-0.5f, 0.5f),
    edge(-0.5f, -2), edge(0.5f, -2), corner(-0.5f, 0.5f),
    // right of the world
    edge(-0.5f, 2), corner(0.5f, -0.5f), corner(0.5f, 0.5f),
    edge(-0.5f, 2), edge(0.5f, 2), corner(0.5f, 0.5f),
}};

// Finite sides pass unchanged; an infinite one is clamped. A size of (inf, 100) becomes (3.4e38,
// 100).
glm::vec2 border_uniform_size(world::Vec2 size) {
    constexpr float largest = std::numeric_limits<float>::max();
    auto finite = [](float v) { return std::isinf(v) ? largest : v; };
    return {finite(size.x), finite(size.y)};
}

std::expected<BorderRenderer, std::string> BorderRenderer::try_create(const std::filesystem::path& data) {
    BorderRenderer r;
    auto texts = gl::read_shader_pair(data, "border");
    if (!texts) return std::unexpected(texts.error());
    // The mesh is built after the shader texts are read and before the program, the order the
    // header describes.
    r.vertices_ = gl::expect(gl::VertexBuffer<BorderVertex>::immutable(BORDER_MESH), "border mesh");
    auto program = gl::build_program("border", *texts);
    if (!program) return std::unexpected(program.error());
    r.program_ = std::move(*program);
    return r;
}

void BorderRenderer::draw(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix) const {
    // 24 vertices, one per entry of BORDER_MESH, make its eight triangles.
    gl::expect(gl::draw(frame, program_, params, {vertices_.per_vertex(BorderVertex::attributes)},
                        {.primitive = gl::Primitive::Triangles, .count = 24},
                        {{"u_matrix", matrix}, {"u_world_size", border_uniform_size(world_size_)}}),
               "border draw");
}

template <class I>
void Sprites<I>::init_buffers(std::span<const QuadVertex, 4> quad, std::span<const gl::Attribute> attributes) {
    quad_ = gl::expect(gl::VertexBuffer<QuadVertex>::immutable(quad), "quad mesh");
    // The instance buffer starts with no room; each write in draw makes it hold that frame's
    // instances.
    instances_ = gl::expect(gl::VertexBuffer<I>::dynamic(0), "instance buffer");
    // Only the span is kept, so the table must outlive this object. The tables passed here are
    // namespace-scope constexpr arrays.
    attributes_ = attributes;
}

template <class I>
std::expected<void, std::string> Sprites<I>::init_program(std::string_view name, const gl::ShaderPair& sources) {
    auto program = gl::build_program(name, sources);
    if (!program) return std::unexpected(program.error());
    program_ = std::move(*program);
    // The sampler is made with the program; clamped trilinear sampling reads the mipmaps the
    // texture loader generates.
    sampler_ = gl::expect(gl::Sampler::try_new(gl::clamped_trilinear), "sprite sampler");
    return {};
}

template <class I>
void Sprites<I>::draw(const gl::Frame& frame, const gl::DrawParams& params, std::span<const I> instances,
                      const glm::mat4& matrix) {
    // The write happens even for an empty list, so the buffer always holds this frame's instances.
    gl::expect(instances_.write(instances), "instance buffer");
    // An instanced draw of nothing would be a plain draw to the GL layer.
    if (instances.empty()) return;
    gl::expect(gl::draw(frame, program_, params,
                        {quad_.per_vertex(QuadVertex::attributes), instances_.per_instance(attributes_)},
                        {.primitive = gl::Primitive::TriangleStrip,
                         .count = 4,
                         .instances = static_cast<std::uint32_t>(instances.size())},
                        {{"u_matrix", matrix}, {"u_texture", gl::TextureUnit{&texture_, &sampler_}}}),
               "sprite draw");
}

// These define the members kept out of the header (init_buffers, init_program, draw) for the four
// instance types that the header declares extern.
template class Sprites<world::render_instances::AmmoCrateInstance>;
template class Sprites<world::render_instances::PowerupInstance>;
template class Sprites<world::render_instances::BulletInstance>;
template class Sprites<world::render_instances::FlagInstance>;

std::expected<SpecialAreaRenderer, std::string> SpecialAreaRenderer::try_create(const std::filesystem::path& data) {
    SpecialAreaRenderer r;
    auto texts = gl::read_shader_pair(data, "special_area");
    if (!texts) return std::unexpected(texts.error());
    r.mesh_ = gl::expect(gl::VertexBuffer<MeshVertex>::immutable(UNIT_SQUARE), "special-area mesh");
    r.instances_ = gl::expect(gl::VertexBuffer<SpecialAreaInstance>::dynamic(0), "special-area instances");
    auto program = gl::build_program("special_area", *texts);
    if (!program) return std::unexpected(program.error());
    r.program_ = std::move(*program);
    return r;
}

void SpecialAreaRenderer::upload(std::span<const world::special_area::SpecialArea> areas) {
    std::vector<SpecialAreaInstance> instances;
    instances.reserve(areas.size());
    for (const auto& a : areas) {
        SpecialAreaInstance i;
        // Colour bytes 0–255 become floats 0–1: 255 gives 1.0 and 128 about 0.502.
        for (std::size_t c = 0; c < 4; ++c) i.i_colour[c] = static_cast<float>(a.colour.rgba[c]) / 255.0f;
        i.i_pos = a.pos;
        i.i_size = a.size;
        instances.push_back(i);
    }
    gl::expect(instances_.write(instances), "special-area instances");
    // count_ follows the last upload, so draw uses only this match's areas even when the buffer
    // kept room from a larger earlier match.
    count_ = static_cast<std::uint32_t>(instances.size());
}

void SpecialAreaRenderer::draw(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix) const {
    // A match without areas skips the draw call entirely.
    if (count_ == 0) return;
    gl::expect(gl::draw(frame, program_, params,
                        {mesh_.per_vertex(MeshVertex::attributes), instances_.per_instance(SpecialAreaInstance::attributes)},
                        {.primitive = gl::Primitive::TriangleStrip, .count = 4, .instances = count_},
                        {{"u_matrix", matrix}}),
               "special-area draw");
}

}  // namespace skarvelons::client::render::world_gfx
