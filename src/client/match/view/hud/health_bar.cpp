/*
 * Builds health bar instances and draws them in a single instanced call. `bar` picks a colour and
 * fill from the health level; `ship_instance` and `followed_instance` place a bar in clip space,
 * either over a ship through the world-label placement or at the window's bottom. Callers `push`
 * instances during a frame, and `Renderer::render` uploads them, draws each as 12 vertices and
 * empties the list.
 */
#include "client/match/view/hud/health_bar.hpp"

#include <algorithm>
#include <cstddef>
#include <span>

namespace skarvelons::client::match::view::hud::health_bar {

namespace gl = platform::gl;

Bar bar(float h) {
    // Below half health, green rises from red. For example, h = 0.25 gives (1, 0.5, 0), orange.
    if (h < 0.5f) return Bar{{1.0f, 2.0f * h, 0.0f}, h};
    // From half to full health, red fades towards pure green; h = 0.75 gives (0.5, 1, 0).
    if (h <= 1.0f) return Bar{{2.0f - 2.0f * h, 1.0f, 0.0f}, h};
    // Above full health, only the excess fills a blue bar, so 1.4 shows as 0.4.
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
// These offsets must match the attribute tables above, or the shader reads the wrong fields.
static_assert(offsetof(Instance, i_t) == 16 && offsetof(Instance, i_colour) == 20);
static_assert(offsetof(Vertex, v_alpha) == 8 && offsetof(Vertex, v_use_t) == 12);

}  // namespace

Instance ship_instance(const world_label::Placement& placement, Vec2 pos, float health_level) {
    // The bar's bottom-left corner, converted to clip space by the placement.
    const Vec2 corner = placement.clip(pos + Vec2{-0.5f, 1.25f});
    // Clip space spans 2 across the view, so 2 / view width is one world unit and 0.25 / view
    // height is 0.125.
    const Vec2 size{2.0f / placement.view_size.x, 0.25f / placement.view_size.y};
    return make(corner, size, bar(health_level));
}

// A margin of 15 points on each side, capped at 200: a screen 100 points wide gets a 70-point bar,
// and one 10 points wide gets none.
float followed_width(float width) { return std::clamp(width - 30.0f, 0.0f, 200.0f); }

Instance followed_instance(Vec2 screen, float health_level) {
    const float w = followed_width(screen.x);
    // For example, on a 1000 × 600 screen w = 200, so the corner is (−0.2, −0.95) and the size is
    // (0.4, 0.05). 30/600 in clip units is 15 points, so the bar spans 15 to 30 points above the
    // bottom edge.
    const Vec2 corner{2.0f * ((screen.x - w) / 2.0f) / screen.x - 1.0f, 30.0f / screen.y - 1.0f};
    const Vec2 size{2.0f * w / screen.x, 30.0f / screen.y};
    return make(corner, size, bar(health_level));
}

namespace renderer {

std::expected<Renderer, std::string> Renderer::try_new(const std::filesystem::path& data) {
    auto sources = gl::read_shader_pair(data, "health_bar");
    if (!sources) return std::unexpected(sources.error());
    Renderer r;
    auto vertices = gl::VertexBuffer<Vertex>::immutable(std::span<const Vertex>(VERTICES));
    if (!vertices) return std::unexpected(vertices.error());
    r.vertices_ = std::move(*vertices);
    auto instances = gl::VertexBuffer<Instance>::dynamic(1);
    if (!instances) return std::unexpected(instances.error());
    r.instance_buffer_ = std::move(*instances);
    auto program = gl::Program::try_new(*sources);
    if (!program) return std::unexpected("shaders/health_bar: " + program.error());
    r.program_ = std::move(*program);
    // One bar, the followed ship's, is reserved from the start.
    r.instances_.reserve(1);
    return r;
}

std::expected<void, std::string> Renderer::render(const platform::Frame& frame, const gl::DrawParams& params) {
    // With no bars, nothing is uploaded or drawn.
    if (instances_.empty()) return {};
    auto written = instance_buffer_.write(std::span<const Instance>(instances_));
    if (!written) return written;
    const auto n = static_cast<std::uint32_t>(instances_.size());
    // The list is emptied after the upload, so the next frame starts with no bars.
    instances_.clear();
    // Twelve vertices per instance, n instances, with no index buffer.
    return gl::draw(frame, program_, params,
                    {vertices_.per_vertex(vertex_attributes), instance_buffer_.per_instance(instance_attributes)},
                    gl::Draw{gl::Primitive::Triangles, 12, nullptr, n}, {});
}

}  // namespace renderer

}  // namespace skarvelons::client::match::view::hud::health_bar
