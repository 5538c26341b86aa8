#pragma once
// The GUI painter: draws ImGui's triangle lists with our own GLSL program and
// keeps the GUI's textures on the graphics card. The program is built
// through `platform::gl` like every other; the draws are ImGui's own. ImGui hands out 16-bit
// indices with a vertex offset per command and straight-alpha vertex colours;
// the program multiplies the vertex colour by the texture colour in gamma
// space and blending is by source alpha.

#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <variant>
#include <vector>

#include "client/platform/gl/gl.hpp"
#include "client/platform/window.hpp"

struct ImDrawData;

namespace skarvelons::client::gui::backend {

// Shading-language dialects the program exists in, in order of preference.
enum class Dialect : std::uint8_t { Glsl140, Glsl120, Es300, Es100 };

// The first dialect of the preference order that `versions` (as the context
// lists them: "140", "120", "300 es", "100") contains.
std::optional<Dialect> choose_dialect(std::span<const std::string> versions);
// "Using GL 1.4", "Using GL 1.2", "Using GL ES 3.0", "Using GL ES 1.0".
std::string_view dialect_log_line(Dialect dialect);
// The vertex and fragment source of a dialect.
std::pair<std::string_view, std::string_view> dialect_sources(Dialect dialect);
// The program of a dialect, built in the current context; the error is
// "Failed to compile shader: " and the cause.
std::expected<platform::gl::Program, std::string> build_dialect_program(Dialect dialect);

enum class Filter : std::uint8_t { Nearest, Linear };
enum class Wrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };
struct TextureOptions {
    Filter magnification = Filter::Linear;
    Filter minification = Filter::Linear;
    Wrap wrap = Wrap::ClampToEdge;
    friend bool operator==(const TextureOptions&, const TextureOptions&) = default;
};

// RGBA pixels, straight alpha, rows from the top.
struct ColourImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
};
// One coverage byte per pixel (0 none, 255 full), rows from the top.
struct FontImage {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> coverage;
};

// A change of one GUI texture: a whole new image, or (with `pos`) a
// rectangle written into an existing one.
struct ImageDelta {
    std::variant<ColourImage, FontImage> image;
    std::optional<std::pair<std::uint32_t, std::uint32_t>> pos;
    TextureOptions options;
};

using TextureId = std::uint64_t;

// Coverage to a white pixel whose alpha is coverage^0.55 (font edges read
// crisper at small sizes): 1 -> 255, 0 -> 0, 0.5 -> 174.
std::uint8_t font_alpha(float coverage);
// The RGBA bytes of a delta's image; an error when a colour image's pixel
// count does not match its size.
std::expected<std::vector<std::uint8_t>, std::string> delta_pixels(const ImageDelta& delta);

struct ClipRect {
    float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
};
// GL scissor box (origin at the bottom left, pixels).
struct ScissorBox {
    std::uint32_t x = 0, y = 0, width = 0, height = 0;
    friend bool operator==(const ScissorBox&, const ScissorBox&) = default;
};
// The clip rectangle in points cut to a framebuffer of w by h pixels.
ScissorBox scissor_box(const ClipRect& clip, float pixels_per_point, std::uint32_t w, std::uint32_t h);

class Painter {
public:
    // Picks the dialect from the context's shading-language versions (logged
    // under "ombrivex::painter"), compiles it and reads the texture limit.
    static std::expected<Painter, std::string> try_new(const platform::GlDisplay& display);

    Painter(Painter&&) noexcept;
    Painter& operator=(Painter&&) noexcept;
    ~Painter();

    std::uint32_t max_texture_side() const { return max_texture_side_; }
    Dialect dialect() const { return dialect_; }

    // Applies one texture change; errors for malformed images.
    std::expected<void, std::string> set_texture(TextureId id, const ImageDelta& delta);
    void free_texture(TextureId id);
    bool has_texture(TextureId id) const { return textures_.contains(id); }

    // Paints ImGui's draw data (positions in points) into the frame. A
    // command with a user callback is refused.
    std::expected<void, std::string> paint(const platform::Frame& frame, float pixels_per_point,
                                           const ImDrawData& data);

private:
    Painter() = default;
    struct GuiTexture {
        unsigned texture = 0;
        std::uint32_t width = 0, height = 0;
        TextureOptions options;
    };
    void release();

    Dialect dialect_ = Dialect::Glsl140;
    std::uint32_t max_texture_side_ = 0;
    platform::gl::Program program_;
    unsigned vbo_ = 0, ibo_ = 0;
    int u_screen_size_ = -1, u_sampler_ = -1;
    // Where the linker put a_pos, a_tc and a_srgba.
    int a_pos_ = -1, a_tc_ = -1, a_srgba_ = -1;
    std::unordered_map<TextureId, GuiTexture> textures_;
};

}  // namespace skarvelons::client::gui::backend
