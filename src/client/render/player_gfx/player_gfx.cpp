/*
 * Builds ship graphics once and draws every ship of a frame in one instanced call. PlayerGfxCache
 * keeps the first fully built PlayerGfx and hands out the same shared pointer afterwards.
 * ShipBatch stages a frame's instances, puts the own ship last, uploads them and calls
 * PlayerGfx::draw with the count.
 */
#include "client/render/player_gfx/player_gfx.hpp"

#include "client/render/texture/texture.hpp"

namespace skarvelons::client::render::player_gfx {

void PlayerGfx::draw(const gl::Frame& frame, const gl::DrawParams& params, const gl::VertexSource& instances,
                     std::uint32_t count, const glm::mat4& matrix) const {
    // Twelve vertices make the four triangles of SHIP_MESH.
    gl::expect(gl::draw(frame, program, params, {vertices.per_vertex(Vertex::attributes), instances},
                        {.primitive = gl::Primitive::Triangles, .count = 12, .instances = count},
                        {{"u_matrix", matrix}, {"u_texture", gl::TextureUnit{&texture, &sampler}}}),
               "ship draw");
}

std::expected<std::shared_ptr<PlayerGfx>, std::string> PlayerGfxCache::get(const std::filesystem::path& data_root) {
    // Once filled, data_root is ignored, even when a different one is passed.
    if (gfx_) return gfx_;
    const auto data = data_root / "data";
    auto texts = gl::read_shader_pair(data, "player");
    if (!texts) return std::unexpected(texts.error());
    auto gfx = std::make_shared<PlayerGfx>();
    gfx->vertices = gl::expect(gl::VertexBuffer<Vertex>::immutable(SHIP_MESH), "ship mesh");
    auto texture = png::load(data / "textures" / "player.png", png::ColourType::GrayscaleAlpha);
    if (!texture) return std::unexpected(texture.error());
    gfx->texture = std::move(*texture);
    auto program = gl::build_program("player", *texts);
    if (!program) return std::unexpected(program.error());
    gfx->program = std::move(*program);
    gfx->sampler = gl::expect(gl::Sampler::try_new(gl::clamped_trilinear), "ship sampler");
    // The cache is stored only after every step succeeds, so a failed get leaves it empty and the
    // next call retries from the start.
    gfx_ = gfx;
    return gfx;
}

ShipBatch::ShipBatch() {
    // The buffer starts with room for one instance.
    buffer_ = gl::expect(gl::VertexBuffer<Instance>::dynamic(1), "ship instances");
    staging_.reserve(1);
}

void ShipBatch::draw(const PlayerGfx& gfx, const gl::Frame& frame, const gl::DrawParams& params,
                     const glm::mat4& matrix) {
    // Appended last so it is drawn over the other ships. The held instance is cleared afterwards,
    // so the own ship must be added again each frame.
    if (own_) staging_.push_back(*own_);
    own_.reset();
    gl::expect(buffer_.write(staging_), "ship instances");
    // Keeps a copy of the upload, since staging_ is emptied next.
    uploaded_.assign(staging_.begin(), staging_.end());
    const auto count = static_cast<std::uint32_t>(staging_.size());
    staging_.clear();
    // The write and the uploaded_ copy still happen with no ships, which leaves uploaded_ empty.
    if (count == 0) return;
    gfx.draw(frame, params, buffer_.per_instance(Instance::attributes), count, matrix);
}

}  // namespace skarvelons::client::render::player_gfx
