/*
 * Draws forcefields in up to two instanced passes that share one per-frame instance upload.
 * Renderer owns the lightning figure, a four-corner quad and a dynamic instance buffer. Its
 * LightningRenderer rebuilds the figure's ribbon each draw, writes it into a fixed buffer and
 * draws it once per forcefield instance. The figure advances only on frames that draw lightning,
 * and always before its ribbon is built.
 */
#include "client/render/forcefield/renderer.hpp"

namespace skarvelons::client::render::forcefield {

// The vertex buffer is sized to RIBBON_VERTICES, the exact ribbon length. Both vectors are
// reserved to their full sizes, so rebuilding them each frame stays within that capacity.
std::expected<LightningRenderer, std::string> LightningRenderer::try_create(const std::filesystem::path& data) {
    LightningRenderer r;
    auto texts = gl::read_shader_pair(data, "forcefield_lightning");
    if (!texts) return std::unexpected(texts.error());
    r.buffer_ = gl::expect(gl::VertexBuffer<world::Vec2>::dynamic(lightning::RIBBON_VERTICES), "lightning vertex buffer");
    auto program = gl::build_program("forcefield_lightning", *texts);
    if (!program) return std::unexpected(program.error());
    r.program_ = std::move(*program);
    r.points_.reserve(lightning::POINTS);
    r.vertices_.reserve(lightning::RIBBON_VERTICES);
    return r;
}

void LightningRenderer::draw(const gl::Frame& frame, const gl::DrawParams& params,
                             const lightning::AnimatedLightning& figure, const gl::VertexSource& instances,
                             std::uint32_t count, const glm::mat4& matrix) {
    // The ribbon is rebuilt from the figure's current state on every draw, even when the figure
    // was not advanced.
    figure.polyline(points_);
    lightning::ribbon(points_, vertices_);
    // The buffer's size is fixed at creation, so a longer ribbon must stop here before the write.
    if (vertices_.size() > buffer_.capacity()) gl::fatal("lightning ribbon longer than its vertex buffer");
    gl::expect(buffer_.write(vertices_), "lightning vertex buffer");
    // The ribbon positions are per vertex, and the forcefield's own instance attributes place each
    // copy. The same RADIUS is passed as for the quad.
    gl::expect(gl::draw(frame, program_, params, {buffer_.per_vertex(Vertex::attributes), instances},
                        {.primitive = gl::Primitive::TriangleStrip,
                         .count = static_cast<std::uint32_t>(vertices_.size()),
                         .instances = count},
                        {{"u_matrix", matrix},
                         {"u_radius", RADIUS},
                         {"u_pulse_per_vertex", lightning::PULSE_PER_VERTEX}}),
               "lightning draw");
}

// Shader texts are read before the figure is created, so a missing file leaves rng untouched. A
// later failure comes after the figure has already consumed generator values.
std::expected<Renderer, std::string> Renderer::try_create(const std::filesystem::path& data, lightning::Rng& rng) {
    Renderer r;
    auto texts = gl::read_shader_pair(data, "forcefield");
    if (!texts) return std::unexpected(texts.error());
    r.figure_ = lightning::AnimatedLightning::create(rng);
    auto lightning = LightningRenderer::try_create(data);
    if (!lightning) return std::unexpected(lightning.error());
    r.lightning_ = std::move(*lightning);
    // The corners are in triangle-strip order and cover the square [-1, 1]² with two triangles.
    static constexpr std::array<Vertex, 4> quad{{{{-1, -1}}, {{1, -1}}, {{-1, 1}}, {{1, 1}}}};
    r.mesh_ = gl::expect(gl::VertexBuffer<Vertex>::immutable(quad), "forcefield mesh");
    r.instances_ = gl::expect(gl::VertexBuffer<Instance>::dynamic(0), "forcefield instances");
    auto program = gl::build_program("forcefield", *texts);
    if (!program) return std::unexpected(program.error());
    r.program_ = std::move(*program);
    return r;
}

void Renderer::render(const gl::Frame& frame, const gl::DrawParams& params, std::span<const Instance> instances,
                      float dt, const glm::mat4& matrix, bool lightning_on, lightning::Rng& rng) {
    // With no forcefields the lightning figure does not advance either.
    if (instances.empty()) return;
    if (lightning_on) figure_.animate(dt, rng);
    gl::expect(instances_.write(instances), "forcefield instances");
    const auto count = static_cast<std::uint32_t>(instances.size());
    // One per-instance source feeds both the quad draw and the lightning draw.
    const auto per_instance = instances_.per_instance(Instance::attributes);
    gl::expect(gl::draw(frame, program_, params, {mesh_.per_vertex(Vertex::attributes), per_instance},
                        {.primitive = gl::Primitive::TriangleStrip, .count = 4, .instances = count},
                        {{"u_matrix", matrix}, {"u_radius", RADIUS}}),
               "forcefield draw");
    if (lightning_on) lightning_.draw(frame, params, figure_, per_instance, count, matrix);
}

}  // namespace skarvelons::client::render::forcefield
