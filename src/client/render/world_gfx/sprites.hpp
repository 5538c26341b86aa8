#pragma once
// The world renderer's smaller pieces: the border outside the world square,
// the textured quads drawn once per instance (bullets, ammunition crates,
// power-ups, flags) and the special areas. Each kind is one instanced draw.

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "client/platform/gl/gl.hpp"
#include "world/render_instances.hpp"
#include "world/special_area.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::render::world_gfx {

namespace gl = platform::gl;

// ---- formats ----

// Vertex of the textured quads; t = 0 is the picture's top row.
struct QuadVertex {
    world::Vec2 v_pos;
    world::Vec2 v_tex_coords;
    static constexpr std::array<gl::Attribute, 2> attributes{{{"v_pos", 0, 2}, {"v_tex_coords", 8, 2}}};
};
static_assert(sizeof(QuadVertex) == 16);

// `world_pos` in units of the world size, `ndc_pos` in clip space; `use_ndc`
// picks per axis which of the two the vertex takes.
struct BorderVertex {
    world::Vec2 world_pos;
    world::Vec2 ndc_pos;
    world::Vec2 use_ndc;
    static constexpr std::array<gl::Attribute, 3> attributes{
        {{"world_pos", 0, 2}, {"ndc_pos", 8, 2}, {"use_ndc", 16, 2}}};
};
static_assert(sizeof(BorderVertex) == 24);

struct MeshVertex {
    world::Vec2 v_pos;
    static constexpr std::array<gl::Attribute, 1> attributes{{{"v_pos", 0, 2}}};
};

struct SpecialAreaInstance {
    std::array<float, 4> i_colour{};
    world::Vec2 i_pos;
    world::Vec2 i_size;
    static constexpr std::array<gl::Attribute, 3> attributes{{{"i_colour", 0, 4}, {"i_pos", 16, 2}, {"i_size", 24, 2}}};
};
static_assert(sizeof(SpecialAreaInstance) == 32);

inline constexpr std::array<gl::Attribute, 3> ammo_crate_attributes{
    {{"i_pos", 0, 2}, {"i_alpha", 8, 1}, {"i_scale", 12, 1}}};
inline constexpr std::array<gl::Attribute, 3> powerup_attributes{
    {{"i_pos", 0, 2}, {"i_scale", 8, 1}, {"i_layer", 12, 1, gl::AttributeType::UnsignedInt}}};
inline constexpr std::array<gl::Attribute, 2> bullet_attributes{{{"i_pos", 0, 2}, {"i_tint", 8, 3}}};
inline constexpr std::array<gl::Attribute, 2> flag_attributes{{{"i_colour", 0, 4}, {"i_pos", 16, 2}}};

// ---- meshes ----

// A square strip of half-width `h` around the origin: top-left, top-right,
// bottom-left, bottom-right.
constexpr std::array<QuadVertex, 4> centred_quad(float h) {
    return {{{{-h, h}, {0, 0}}, {{h, h}, {1, 0}}, {{-h, -h}, {0, 1}}, {{h, -h}, {1, 1}}}};
}
inline constexpr auto BULLET_QUAD = centred_quad(0.125f);
inline constexpr auto AMMO_CRATE_QUAD = centred_quad(0.33333334f);
inline constexpr auto POWERUP_QUAD = centred_quad(0.6666667f);
// 1.5 wide and 5/3 high, the pole just right of the origin; bottom edge first.
inline constexpr std::array<QuadVertex, 4> FLAG_QUAD{{
    {{-0.06944445f, -0.8333333f}, {0, 1}},
    {{1.4305556f, -0.8333333f}, {1, 1}},
    {{-0.06944445f, 0.8333333f}, {0, 0}},
    {{1.4305556f, 0.8333333f}, {1, 0}},
}};
inline constexpr std::array<MeshVertex, 4> UNIT_SQUARE{{{{0, 0}}, {{1, 0}}, {{0, 1}}, {{1, 1}}}};

// Eight triangles: bands below and above the world across the whole
// screen, strips left and right of it between its edges.
extern const std::array<BorderVertex, 24> BORDER_MESH;

// ---- renderers ----

class BorderRenderer {
public:
    // Reads "shaders/border.{vsh,fsh}" under `data`; the error names a file
    // that cannot be read or a program that does not build.
    static std::expected<BorderRenderer, std::string> try_create(const std::filesystem::path& data);

    void set_world_size(world::Vec2 size) { world_size_ = size; }
    world::Vec2 world_size() const { return world_size_; }
    void draw(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix) const;

private:
    gl::VertexBuffer<BorderVertex> vertices_;
    gl::Program program_;
    world::Vec2 world_size_;
};

// The world size as the border shader gets it: an infinite side becomes the
// largest finite float, which still reaches beyond any screen.
glm::vec2 border_uniform_size(world::Vec2 size);

// Textured quads of one kind, one instance each. The instance buffer starts
// empty and grows by powers of two.
template <class I>
class Sprites {
public:
    // Reads "shaders/<program>.{vsh,fsh}" under `data`, builds the quad and
    // the empty instance buffer, takes the texture `make_texture` gives (or
    // its error) and builds the program, in that order.
    template <class MakeTexture>
    static std::expected<Sprites, std::string> try_create(const std::filesystem::path& data,
                                                          std::string_view program,
                                                          std::span<const QuadVertex, 4> quad,
                                                          std::span<const gl::Attribute> attributes,
                                                          MakeTexture&& make_texture) {
        Sprites s;
        auto texts = gl::read_shader_pair(data, program);
        if (!texts) return std::unexpected(texts.error());
        s.init_buffers(quad, attributes);
        std::expected<gl::Texture, std::string> texture = make_texture();
        if (!texture) return std::unexpected(texture.error());
        s.texture_ = std::move(*texture);
        if (auto built = s.init_program(program, *texts); !built) return std::unexpected(built.error());
        return s;
    }

    // Uploads `instances` and draws them with the camera matrix.
    void draw(const gl::Frame& frame, const gl::DrawParams& params, std::span<const I> instances,
              const glm::mat4& matrix);

    std::uint32_t capacity() const { return instances_.capacity(); }
    const gl::Texture& texture() const { return texture_; }

private:
    void init_buffers(std::span<const QuadVertex, 4> quad, std::span<const gl::Attribute> attributes);
    std::expected<void, std::string> init_program(std::string_view name, const gl::ShaderPair& sources);

    gl::VertexBuffer<QuadVertex> quad_;
    gl::VertexBuffer<I> instances_;
    std::span<const gl::Attribute> attributes_;
    gl::Texture texture_;
    gl::Sampler sampler_;
    gl::Program program_;
};

extern template class Sprites<world::render_instances::AmmoCrateInstance>;
extern template class Sprites<world::render_instances::PowerupInstance>;
extern template class Sprites<world::render_instances::BulletInstance>;
extern template class Sprites<world::render_instances::FlagInstance>;

class SpecialAreaRenderer {
public:
    // Reads "shaders/special_area.{vsh,fsh}" under `data`; errors as the
    // border's.
    static std::expected<SpecialAreaRenderer, std::string> try_create(const std::filesystem::path& data);

    // A match's areas; they stay until the next match. The buffer keeps its
    // room when there are fewer.
    void upload(std::span<const world::special_area::SpecialArea> areas);
    void draw(const gl::Frame& frame, const gl::DrawParams& params, const glm::mat4& matrix) const;

    std::uint32_t instance_count() const { return count_; }
    std::uint32_t capacity() const { return instances_.capacity(); }

private:
    gl::VertexBuffer<MeshVertex> mesh_;
    gl::VertexBuffer<SpecialAreaInstance> instances_;
    gl::Program program_;
    std::uint32_t count_ = 0;
};

}  // namespace skarvelons::client::render::world_gfx
