/*
 * Lays out and draws the ammunition image and produces its count text. `text` shortens large
 * counts, `image_rect` places the image in GUI points, and `vertices` turns that rectangle into a
 * clip-space strip. `AmmoStatus::render` stores the text for the GUI pass and uploads the four
 * vertices on each call before drawing, so it must run before the pass that reads `text`.
 */
#include "client/match/view/hud/ammo_status.hpp"

#include <cstddef>
#include <span>

#include <fmt/format.h>

#include "client/render/texture/texture.hpp"

namespace skarvelons::client::match::view::hud::ammo_status {

namespace gl = platform::gl;

std::string text(std::uint32_t count) {
    // Counts up to 9999 fit as they are.
    if (count < 10000) return fmt::format("{}", count);
    if (count == UINT32_MAX) return "\u221e";
    // For example, 123456 gives m = 123, then 12 with e = 4: "12e4", truncated rather than
    // rounded. The largest finite count, 4294967294, gives "42e8".
    std::uint32_t m = count / 1000;
    unsigned e = 3;
    while (m > 99) {
        m /= 10;
        ++e;
    }
    return fmt::format("{}e{}", m, e);
}

Rect image_rect(Vec2 screen, Vec2 texture_pixels) {
    const Vec2 size = texture_pixels * 0.5f;
    // The image is centred horizontally; its top sits 45 points plus its height above the window's
    // bottom.
    return Rect{Vec2{(screen.x - size.x) / 2.0f, screen.y - 45.0f - size.y}, size};
}

std::array<Vertex, 4> vertices(Vec2 screen, Vec2 texture_pixels) {
    const Rect r = image_rect(screen, texture_pixels);
    // GUI points grow downwards, clip space upwards, so y is flipped. On a screen 800 points high,
    // y = 0 maps to 1 and y = 800 maps to −1.
    auto clip = [&](float x, float y) { return Vec2{2.0f * x / screen.x - 1.0f, 1.0f - 2.0f * y / screen.y}; };
    const Vec2 top_left = clip(r.min.x, r.min.y);
    const Vec2 bottom_right = clip(r.min.x + r.size.x, r.min.y + r.size.y);
    // Texture y of 1 goes on the bottom vertices, so the image appears upright with v growing
    // downwards in the texture.
    return {{
        {{top_left.x, bottom_right.y}, {0, 1}},
        {{bottom_right.x, bottom_right.y}, {1, 1}},
        {{top_left.x, top_left.y}, {0, 0}},
        {{bottom_right.x, top_left.y}, {1, 0}},
    }};
}

namespace {

constexpr std::array<gl::Attribute, 2> vertex_attributes{{
    {"pos", offsetof(Vertex, pos), 2},
    {"tex_coords", offsetof(Vertex, tex_coords), 2},
}};

}  // namespace

// The shader sources are read before any GL object is built; each step's error is returned as it
// stands or prefixed with the file it concerns.
std::expected<AmmoStatus, std::string> AmmoStatus::try_new(const std::filesystem::path& data) {
    auto sources = gl::read_shader_pair(data, "ammo_status");
    if (!sources) return std::unexpected(sources.error());
    AmmoStatus a;
    auto buffer = gl::VertexBuffer<Vertex>::dynamic(4);
    if (!buffer) return std::unexpected(buffer.error());
    a.vertices_ = std::move(*buffer);
    const auto path = data / "textures" / "ammo_status.png";
    auto texture = png::try_load(path, png::ColourType::Rgba);
    // The PNG loader's error is prefixed with the path, since the loader is not told which file
    // failed.
    if (!texture) return std::unexpected(path.string() + ": " + texture.error());
    a.texture_ = std::move(*texture);
    auto sampler = gl::Sampler::try_new(gl::clamped_trilinear);
    if (!sampler) return std::unexpected(sampler.error());
    a.sampler_ = std::move(*sampler);
    auto program = gl::Program::try_new(*sources);
    if (!program) return std::unexpected("shaders/ammo_status: " + program.error());
    a.program_ = std::move(*program);
    return a;
}

Vec2 AmmoStatus::texture_pixels() const {
    return Vec2{static_cast<float>(texture_.width()), static_cast<float>(texture_.height())};
}

std::expected<void, std::string> AmmoStatus::render(const platform::Frame& frame, const gl::DrawParams& params,
                                                    Vec2 screen, std::uint32_t count) {
    // The text is set before the upload, so the GUI pass has it even when the draw fails.
    text = ammo_status::text(count);
    const auto quad = vertices(screen, texture_pixels());
    // The quad is rewritten on every call because it depends on the current screen size.
    auto written = vertices_.write(std::span<const Vertex>(quad));
    if (!written) return written;
    return gl::draw(frame, program_, params, {vertices_.per_vertex(vertex_attributes)},
                    gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr, 0},
                    {{"u_texture", gl::TextureUnit{&texture_, &sampler_}}});
}

}  // namespace skarvelons::client::match::view::hud::ammo_status
