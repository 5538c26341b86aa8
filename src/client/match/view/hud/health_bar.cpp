#include "client/match/view/hud/health_bar.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

namespace skarvelons::client::match::view::hud::health_bar {

namespace gl = platform::gl;

Bar bar(float h) {
    if (h < 0.5f) return Bar{{1.0f, 2.0f * h, 0.0f}, h};
    if (h <= 1.0f) return Bar{{2.0f - 2.0f * h, 1.0f, 0.0f}, h};
    return Bar{{0.0f, 0.75f, 1.0f}, h - 1.0f};
}

namespace {

Instance make(Vec2 pos, Vec2 size, const Bar& b) {
    return Instance{{pos.x, pos.y}, {size.x, size.y}, b.fill, {b.colour[0], b.colour[1], b.colour[2]}};
}

constexpr std::array<gl::Attribute, 3> vertex_attributes{{
    {"v_pos", offsetof(Vertex, v_pos), 2},
    {"v_alpha", offsetof(Vertex, v_alpha), 1},
    {"v_use_t", offsetof(Vertex, v_use_t), 1},
}};
constexpr std::array<gl::Attribute, 4> instance_attributes{{
    {"i_pos", offsetof(Instance, i_pos), 2},
    {"i_size", offsetof(Instance, i_size), 2},
    {"i_t", offsetof(Instance, i_t), 1},
    {"i_colour", offsetof(Instance, i_colour), 3},
}};
static_assert(offsetof(Instance, i_t) == 16 && offsetof(Instance, i_colour) == 20);
static_assert(offsetof(Vertex, v_alpha) == 8 && offsetof(Vertex, v_use_t) == 12);

}  // namespace

Instance ship_instance(const world_label::Placement& placement, Vec2 pos, float health_level) {
    const Vec2 corner = placement.clip(pos + Vec2{-0.5f, 1.25f});
    const Vec2 size{2.0f / placement.view_size.x, 0.25f / placement.view_size.y};
    return make(corner, size, bar(health_level));
}

float followed_width(float width) { return std::clamp(width - 30.0f, 0.0f, 200.0f); }

Instance followed_instance(Vec2 screen, float health_level) {
    const float w = followed_width(screen.x);
    const Vec2 corner{2.0f * ((screen.x - w) / 2.0f) / screen.x - 1.0f, 30.0f / screen.y - 1.0f};
    const Vec2 size{2.0f * w / screen.x, 30.0f / screen.y};
    return make(corner, size, bar(health_level));
}

namespace renderer {

std::expected<Renderer, std::string> Renderer::try_new(const std::filesystem::path& data) {
    auto sources = gl::read_shader_pair(data, "health_bar");
    if (!sources) return std::unexpected(sources.error());
    Renderer r;
    auto bars = gl::InstanceBatch<Vertex, Instance>::create(VERTICES, gl::Primitive::Triangles, 1);
    if (!bars) return std::unexpected(bars.error());
    r.bars_ = std::move(*bars);
    auto program = gl::Program::try_new(*sources);
    if (!program) return std::unexpected("shaders/health_bar: " + program.error());
    r.program_ = std::move(*program);
    r.instances_.reserve(1);
    return r;
}

std::expected<void, std::string> Renderer::render(const platform::Frame& frame, const gl::DrawParams& params) {
    if (instances_.empty()) return {};
    auto written = bars_.write(instances_);
    if (!written) return written;
    instances_.clear();
    return bars_.draw(frame, program_, params, vertex_attributes, instance_attributes, {});
}

}  // namespace renderer

}  // namespace skarvelons::client::match::view::hud::health_bar
