/*
 * Draws ImGui's output with its own GL program and keeps one GL texture per TextureId. try_new
 * picks a GLSL dialect from the versions the context offers, compiles the matching embedded vertex
 * and fragment sources and creates two buffers. set_texture turns a colour or font image into RGBA
 * bytes through delta_pixels and uploads it either whole or as a sub-rectangle. paint then streams
 * each draw list into vbo_ and ibo_ and issues one indexed draw per command, clipped by
 * scissor_box. The textures in textures_ and both buffers are deleted by release, which the
 * destructor and move assignment call.
 */
#include "client/gui/backend/gl_painter.hpp"

#include <epoxy/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <utility>

#include "client/platform/gl/gl.hpp"
#include "log/log.hpp"

namespace skarvelons::client::gui::backend {

namespace {

// Target name under which try_new logs the chosen dialect.
constexpr std::string_view log_target = "ombrivex::painter";

// Texture colour back to gamma space: the texture is sRGB, sampling gives
// linear values, and the vertex colours are in gamma space.
#define OMBRIVEX_GAMMA_FROM_LINEAR                                                         \
    "vec3 srgb_gamma_from_linear(vec3 rgb) {\n"                                            \
    "    bvec3 cutoff = lessThan(rgb, vec3(0.0031308));\n"                                 \
    "    vec3 lower = rgb * vec3(3294.6);\n"                                               \
    "    vec3 higher = vec3(269.025) * pow(rgb, vec3(1.0 / 2.4)) - vec3(14.025);\n"        \
    "    return mix(higher, lower, vec3(cutoff));\n"                                       \
    "}\n"                                                                                  \
    "vec4 srgba_gamma_from_linear(vec4 rgba) {\n"                                          \
    "    return vec4(srgb_gamma_from_linear(rgba.rgb) / 255.0, rgba.a);\n"                 \
    "}\n"

// Maps positions in points to clip space using u_screen_size, which paint sets to the frame size
// divided by pixels per point. With a 400-point wide screen, x = 0 goes to -1 and x = 400 to 1. y
// is flipped so that ImGui's top-left origin lands at the top. The colour arrives as raw bytes
// (paint passes it unnormalised), hence the division by 255.
#define OMBRIVEX_POSITION                                                                  \
    "    gl_Position = vec4(2.0 * a_pos.x / u_screen_size.x - 1.0,\n"                      \
    "                       1.0 - 2.0 * a_pos.y / u_screen_size.y, 0.0, 1.0);\n"            \
    "    v_rgba_gamma = a_srgba / 255.0;\n"                                                \
    "    v_tc = a_tc;\n"

// Desktop GLSL 1.40 pair: in/out variables and an explicit fragment output.
constexpr const char* vs_140 =
    "#version 140\n"
    "uniform vec2 u_screen_size;\n"
    "in vec2 a_pos;\n"
    "in vec2 a_tc;\n"
    "in vec4 a_srgba;\n"
    "out vec4 v_rgba_gamma;\n"
    "out vec2 v_tc;\n"
    "void main() {\n" OMBRIVEX_POSITION "}\n";
constexpr const char* fs_140 =
    "#version 140\n"
    "uniform sampler2D u_sampler;\n"
    "in vec4 v_rgba_gamma;\n"
    "in vec2 v_tc;\n"
    "out vec4 f_color;\n" OMBRIVEX_GAMMA_FROM_LINEAR
    "void main() {\n"
    "    f_color = v_rgba_gamma * srgba_gamma_from_linear(texture(u_sampler, v_tc));\n"
    "}\n";

// GLSL 1.20 pair: the same program with attribute/varying and gl_FragColor.
constexpr const char* vs_120 =
    "#version 120\n"
    "uniform vec2 u_screen_size;\n"
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_tc;\n"
    "attribute vec4 a_srgba;\n"
    "varying vec4 v_rgba_gamma;\n"
    "varying vec2 v_tc;\n"
    "void main() {\n" OMBRIVEX_POSITION "}\n";
constexpr const char* fs_120 =
    "#version 120\n"
    "uniform sampler2D u_sampler;\n"
    "varying vec4 v_rgba_gamma;\n"
    "varying vec2 v_tc;\n" OMBRIVEX_GAMMA_FROM_LINEAR
    "void main() {\n"
    "    gl_FragColor = v_rgba_gamma * srgba_gamma_from_linear(texture2D(u_sampler, v_tc));\n"
    "}\n";

// ES 3.00 pair: it needs a default float precision, unlike the desktop versions.
constexpr const char* vs_300es =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform vec2 u_screen_size;\n"
    "in vec2 a_pos;\n"
    "in vec2 a_tc;\n"
    "in vec4 a_srgba;\n"
    "out vec4 v_rgba_gamma;\n"
    "out vec2 v_tc;\n"
    "void main() {\n" OMBRIVEX_POSITION "}\n";
constexpr const char* fs_300es =
    "#version 300 es\n"
    "precision mediump float;\n"
    "uniform sampler2D u_sampler;\n"
    "in vec4 v_rgba_gamma;\n"
    "in vec2 v_tc;\n"
    "out vec4 f_color;\n" OMBRIVEX_GAMMA_FROM_LINEAR
    "void main() {\n"
    "    f_color = v_rgba_gamma * srgba_gamma_from_linear(texture(u_sampler, v_tc));\n"
    "}\n";

// ES 1.00 has no sRGB textures: the sample is used as it is.
constexpr const char* vs_100es =
    "#version 100\n"
    "precision mediump float;\n"
    "uniform vec2 u_screen_size;\n"
    "attribute vec2 a_pos;\n"
    "attribute vec2 a_tc;\n"
    "attribute vec4 a_srgba;\n"
    "varying vec4 v_rgba_gamma;\n"
    "varying vec2 v_tc;\n"
    "void main() {\n" OMBRIVEX_POSITION "}\n";
constexpr const char* fs_100es =
    "#version 100\n"
    "precision mediump float;\n"
    "uniform sampler2D u_sampler;\n"
    "varying vec4 v_rgba_gamma;\n"
    "varying vec2 v_tc;\n"
    "void main() {\n"
    "    gl_FragColor = v_rgba_gamma * texture2D(u_sampler, v_tc);\n"
    "}\n";

// Only Nearest maps to GL_NEAREST; every other value gives GL_LINEAR.
GLint gl_filter(Filter f) { return f == Filter::Nearest ? GL_NEAREST : GL_LINEAR; }
// Any value other than the two repeat modes clamps to the edge.
GLint gl_wrap(Wrap w) {
    switch (w) {
    case Wrap::Repeat: return GL_REPEAT;
    case Wrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
    default: return GL_CLAMP_TO_EDGE;
    }
}

// A NaN also fails the r > 0 test below and becomes 0. Example: 2.4 gives 2, -3.7 gives 0.
std::uint32_t to_pixel(float v) {
    // Nearest integer; negative to 0, too large to the largest value.
    float r = std::round(v);
    if (!(r > 0.0f)) return 0;
    if (r >= static_cast<float>(std::numeric_limits<std::uint32_t>::max()))
        return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(r);
}

}  // namespace

// Checks the versions in the fixed preference order, not the order of the list. So {"300 es",
// "120"} gives Glsl120. A list with none of the four gives nullopt.
std::optional<Dialect> choose_dialect(std::span<const std::string> versions) {
    auto has = [&](std::string_view v) { return std::find(versions.begin(), versions.end(), v) != versions.end(); };
    if (has("140")) return Dialect::Glsl140;
    if (has("120")) return Dialect::Glsl120;
    if (has("300 es")) return Dialect::Es300;
    if (has("100")) return Dialect::Es100;
    return std::nullopt;
}

std::string_view dialect_log_line(Dialect dialect) {
    switch (dialect) {
    case Dialect::Glsl140: return "Using GL 1.4";
    case Dialect::Glsl120: return "Using GL 1.2";
    case Dialect::Es300: return "Using GL ES 3.0";
    case Dialect::Es100: return "Using GL ES 1.0";
    }
    return "";
}

// The views point at string literals, so they stay valid for the whole program run.
std::pair<std::string_view, std::string_view> dialect_sources(Dialect dialect) {
    switch (dialect) {
    case Dialect::Glsl140: return {vs_140, fs_140};
    case Dialect::Glsl120: return {vs_120, fs_120};
    case Dialect::Es300: return {vs_300es, fs_300es};
    case Dialect::Es100: return {vs_100es, fs_100es};
    }
    return {};
}

// The default branch covers Glsl140.
std::expected<platform::gl::Program, std::string> build_dialect_program(Dialect dialect) {
    // The embedded sources are named as their files would be in error texts.
    const std::string_view stem = [&] {
        switch (dialect) {
        case Dialect::Glsl120: return "gui_120";
        case Dialect::Es300: return "gui_300es";
        case Dialect::Es100: return "gui_100es";
        default: return "gui_140";
        }
    }();
    auto [vs, fs] = dialect_sources(dialect);
    platform::gl::ShaderPair sources;
    sources.first = vs;
    sources.second = fs;
    sources.vertex_file = std::string(stem) + ".vsh";
    sources.fragment_file = std::string(stem) + ".fsh";
    auto program = platform::gl::build_program("gui", sources);
    // Keeps the cause from build_program and puts the fixed prefix in front of it.
    if (!program) return std::unexpected("Failed to compile shader: " + program.error());
    return program;
}

// The coverage is clamped to 0..1 before pow, and 0.5 is added so the cast rounds instead of
// truncating.
std::uint8_t font_alpha(float coverage) {
    float a = std::pow(std::clamp(coverage, 0.0f, 1.0f), 0.55f) * 255.0f + 0.5f;
    return static_cast<std::uint8_t>(std::clamp(a, 0.0f, 255.0f));
}

// A colour image is returned as a copy of its bytes. A font image becomes white RGBA pixels that
// carry the shaped coverage as alpha.
std::expected<std::vector<std::uint8_t>, std::string> delta_pixels(const ImageDelta& delta) {
    // Widening to size_t before multiplying keeps width * height * 4 from wrapping in 32 bits for
    // large images.
    if (const auto* c = std::get_if<ColourImage>(&delta.image)) {
        if (c->rgba.size() != static_cast<std::size_t>(c->width) * c->height * 4)
            return std::unexpected(std::string("Mismatch between texture size and texel count"));
        return c->rgba;
    }
    const auto& f = std::get<FontImage>(delta.image);
    if (f.coverage.size() != static_cast<std::size_t>(f.width) * f.height)
        return std::unexpected(std::string("Mismatch between texture size and texel count"));
    // Straight alpha: white with the coverage as alpha.
    std::uint8_t table[256];
    // Precomputing all 256 alphas runs pow once per coverage value instead of once per pixel.
    for (int i = 0; i < 256; ++i) table[i] = font_alpha(static_cast<float>(i) / 255.0f);
    std::vector<std::uint8_t> out(f.coverage.size() * 4);
    for (std::size_t i = 0; i < f.coverage.size(); ++i) {
        out[i * 4 + 0] = 255;
        out[i * 4 + 1] = 255;
        out[i * 4 + 2] = 255;
        out[i * 4 + 3] = table[f.coverage[i]];
    }
    return out;
}

// Each maximum is clamped to at least its minimum, so the unsigned subtractions below cannot go
// negative. Example: clip {10, 20, 110, 70}, ppp 2, frame 800×600 gives x0 = 20, y0 = 40, x1 =
// 220, y1 = 140. The result is the box {20, 600 - 140 = 460, 200, 100}, with y flipped to GL's
// bottom-left origin.
ScissorBox scissor_box(const ClipRect& clip, float ppp, std::uint32_t w, std::uint32_t h) {
    float fw = static_cast<float>(w), fh = static_cast<float>(h);
    float min_x = std::clamp(clip.min_x * ppp, 0.0f, fw);
    float min_y = std::clamp(clip.min_y * ppp, 0.0f, fh);
    float max_x = std::clamp(clip.max_x * ppp, min_x, fw);
    float max_y = std::clamp(clip.max_y * ppp, min_y, fh);
    std::uint32_t x0 = to_pixel(min_x), y0 = to_pixel(min_y), x1 = to_pixel(max_x), y1 = to_pixel(max_y);
    return ScissorBox{x0, h - y1, x1 - x0, y1 - y0};
}

// ---------------------------------------------------------------- Painter

std::expected<Painter, std::string> Painter::try_new(const platform::GlDisplay& display) {
    // Fails without touching GL when no listed dialect is offered.
    auto dialect = choose_dialect(display.glsl_versions());
    if (!dialect)
        return std::unexpected("Failed to find a compatible shader for OpenGL version " + display.version());
    log::info(log_target, "{}", dialect_log_line(*dialect));
    auto program = build_dialect_program(*dialect);
    if (!program) return std::unexpected(program.error());

    // Locations are read from the linked program, since the linker chooses where attributes go.
    // The two buffers are only named here and get their data in paint.
    Painter p;
    p.dialect_ = *dialect;
    p.program_ = std::move(*program);
    p.max_texture_side_ = display.max_texture_size();
    p.u_screen_size_ = p.program_.uniform_location("u_screen_size");
    p.u_sampler_ = p.program_.uniform_location("u_sampler");
    p.a_pos_ = p.program_.attribute_location("a_pos");
    p.a_tc_ = p.program_.attribute_location("a_tc");
    p.a_srgba_ = p.program_.attribute_location("a_srgba");
    glGenBuffers(1, &p.vbo_);
    glGenBuffers(1, &p.ibo_);
    return p;
}

// Buffer names are exchanged for 0 and the texture map is cleared, so the moved-from object's
// release deletes none of the GL objects now owned here.
Painter::Painter(Painter&& o) noexcept
    : dialect_(o.dialect_),
      max_texture_side_(o.max_texture_side_),
      program_(std::move(o.program_)),
      vbo_(std::exchange(o.vbo_, 0)),
      ibo_(std::exchange(o.ibo_, 0)),
      u_screen_size_(o.u_screen_size_),
      u_sampler_(o.u_sampler_),
      a_pos_(o.a_pos_),
      a_tc_(o.a_tc_),
      a_srgba_(o.a_srgba_),
      textures_(std::move(o.textures_)) {
    o.textures_.clear();
}

// Releases this painter's own textures and buffers before taking over o's, so they are not leaked.
// Self-assignment is skipped because release would destroy the very objects being kept.
Painter& Painter::operator=(Painter&& o) noexcept {
    if (this != &o) {
        release();
        dialect_ = o.dialect_;
        max_texture_side_ = o.max_texture_side_;
        program_ = std::move(o.program_);
        vbo_ = std::exchange(o.vbo_, 0);
        ibo_ = std::exchange(o.ibo_, 0);
        u_screen_size_ = o.u_screen_size_;
        u_sampler_ = o.u_sampler_;
        a_pos_ = o.a_pos_;
        a_tc_ = o.a_tc_;
        a_srgba_ = o.a_srgba_;
        textures_ = std::move(o.textures_);
        o.textures_.clear();
    }
    return *this;
}

Painter::~Painter() { release(); }

// Buffers are deleted only when non-zero, so a moved-from painter does nothing here. program_ is
// replaced by a default Program.
void Painter::release() {
    for (auto& [id, t] : textures_) glDeleteTextures(1, &t.texture);
    textures_.clear();
    program_ = platform::gl::Program();
    if (vbo_) glDeleteBuffers(1, &vbo_);
    if (ibo_) glDeleteBuffers(1, &ibo_);
    vbo_ = ibo_ = 0;
}

std::expected<void, std::string> Painter::set_texture(TextureId id, const ImageDelta& delta) {
    auto pixels = delta_pixels(delta);
    if (!pixels) return std::unexpected(pixels.error());
    // Width and height come from whichever image alternative the delta holds.
    auto [w, h] = std::visit([](const auto& i) { return std::pair{i.width, i.height}; }, delta.image);
    // Rows are read as tightly packed, with no row padding assumed.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glActiveTexture(GL_TEXTURE0);
    // A positioned delta writes into an existing texture. An unknown id is quietly ignored, and a
    // rectangle reaching past the stored size is an error. For example, x = 60 and w = 8 on a
    // 64-wide texture is refused.
    if (delta.pos) {
        auto it = textures_.find(id);
        if (it == textures_.end()) return {};  // a part of a texture never made
        auto [x, y] = *delta.pos;
        if (x + w > it->second.width || y + h > it->second.height)
            return std::unexpected(std::string("texture update outside the texture"));
        glBindTexture(GL_TEXTURE_2D, it->second.texture);
        glTexSubImage2D(GL_TEXTURE_2D, 0, static_cast<GLint>(x), static_cast<GLint>(y), static_cast<GLsizei>(w),
                        static_cast<GLsizei>(h), GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
        // Options apply at draw time, because paint sets the filter and wrap parameters again for
        // every command.
        it->second.options = delta.options;
        return {};
    }
    GuiTexture t;
    t.width = w;
    t.height = h;
    t.options = delta.options;
    glGenTextures(1, &t.texture);
    glBindTexture(GL_TEXTURE_2D, t.texture);
    // With only level 0, the texture is complete without mipmaps.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    // Without sRGB textures, ES 1.00 stores plain RGBA, matching its fragment shader that uses the
    // sample unconverted.
    glTexImage2D(GL_TEXTURE_2D, 0, dialect_ == Dialect::Es100 ? GL_RGBA : GL_SRGB8_ALPHA8, static_cast<GLsizei>(w),
                 static_cast<GLsizei>(h), 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels->data());
    if (GLenum err = glGetError(); err != GL_NO_ERROR)
        return std::unexpected("cannot create a GUI texture: GL error " + std::to_string(err));
    // The old GL texture of a reused id is deleted only after the new one was created without
    // error.
    auto it = textures_.find(id);
    if (it != textures_.end()) {
        glDeleteTextures(1, &it->second.texture);
        it->second = t;
    } else {
        textures_.emplace(id, t);
    }
    return {};
}

void Painter::free_texture(TextureId id) {
    auto it = textures_.find(id);
    if (it == textures_.end()) return;
    glDeleteTextures(1, &it->second.texture);
    textures_.erase(it);
}

std::expected<void, std::string> Painter::paint(const platform::Frame& frame, float ppp, const ImDrawData& data) {
    // A zero-sized frame or non-positive scale draws nothing and counts as success. It also keeps
    // the division by ppp for u_screen_size away from zero.
    if (frame.width == 0 || frame.height == 0 || ppp <= 0.0f) return {};
    glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
    glEnable(GL_BLEND);
    glBlendEquation(GL_FUNC_ADD);
    // Straight-alpha colours over the frame; alpha accumulates as coverage.
    glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE_MINUS_DST_ALPHA, GL_ONE);
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    glEnable(GL_SCISSOR_TEST);
    // The program writes gamma-space colour: no conversion by the framebuffer.
    if (dialect_ != Dialect::Es100) glDisable(GL_FRAMEBUFFER_SRGB);

    glUseProgram(program_.id());
    glUniform2f(u_screen_size_, static_cast<float>(frame.width) / ppp, static_cast<float>(frame.height) / ppp);
    glUniform1i(u_sampler_, 0);
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(program_.vertex_array());
    glBindBuffer(GL_ARRAY_BUFFER, vbo_);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, ibo_);
    // The attribute pointers below rely on this layout: two position floats, two
    // texture-coordinate floats and four colour bytes.
    static_assert(sizeof(ImDrawVert) == 20 && sizeof(ImDrawIdx) == 2);
    const auto pos = static_cast<GLuint>(a_pos_), tc = static_cast<GLuint>(a_tc_),
               srgba = static_cast<GLuint>(a_srgba_);
    glEnableVertexAttribArray(pos);
    glEnableVertexAttribArray(tc);
    glEnableVertexAttribArray(srgba);
    glVertexAttribPointer(pos, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, pos)));
    glVertexAttribPointer(tc, 2, GL_FLOAT, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, uv)));
    glVertexAttribPointer(srgba, 4, GL_UNSIGNED_BYTE, GL_FALSE, sizeof(ImDrawVert),
                          reinterpret_cast<void*>(offsetof(ImDrawVert, col)));

    // Checking result in the loop condition stops later lists once a command has failed. The break
    // below leaves only the command loop.
    std::expected<void, std::string> result;
    for (int n = 0; n < data.CmdListsCount && result; ++n) {
        const ImDrawList* list = data.CmdLists[n];
        // Orphan and refill: the buffers are rewritten for every list.
        glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->VtxBuffer.Size * sizeof(ImDrawVert)),
                     list->VtxBuffer.Data, GL_STREAM_DRAW);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, static_cast<GLsizeiptr>(list->IdxBuffer.Size * sizeof(ImDrawIdx)),
                     list->IdxBuffer.Data, GL_STREAM_DRAW);
        for (const ImDrawCmd& cmd : list->CmdBuffer) {
            if (cmd.UserCallback) {
                result = std::unexpected(std::string("Custom rendering callbacks are not implemented in ombrivex"));
                break;
            }
            // ImGui's texture id is a pointer-sized value that is read back as the TextureId key
            // given to set_texture.
            auto it = textures_.find(static_cast<TextureId>(reinterpret_cast<std::uintptr_t>(cmd.TextureId)));
            // Commands whose texture is unknown, or that have no indices, are skipped rather than
            // treated as errors.
            if (it == textures_.end() || cmd.ElemCount == 0) continue;
            ScissorBox box = scissor_box({cmd.ClipRect.x, cmd.ClipRect.y, cmd.ClipRect.z, cmd.ClipRect.w}, ppp,
                                         frame.width, frame.height);
            // A clip rectangle fully outside the frame, or of zero size, is skipped, since GL
            // would draw nothing through it anyway.
            if (box.width == 0 || box.height == 0) continue;
            glScissor(static_cast<GLint>(box.x), static_cast<GLint>(box.y), static_cast<GLsizei>(box.width),
                      static_cast<GLsizei>(box.height));
            const GuiTexture& t = it->second;
            glBindTexture(GL_TEXTURE_2D, t.texture);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, gl_filter(t.options.magnification));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, gl_filter(t.options.minification));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, gl_wrap(t.options.wrap));
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, gl_wrap(t.options.wrap));
            // IdxOffset is turned into a byte offset into ibo_. VtxOffset is added to every 16-bit
            // index, so one list can address more than 65536 vertices.
            glDrawElementsBaseVertex(GL_TRIANGLES, static_cast<GLsizei>(cmd.ElemCount), GL_UNSIGNED_SHORT,
                                     reinterpret_cast<void*>(cmd.IdxOffset * sizeof(ImDrawIdx)),
                                     static_cast<GLint>(cmd.VtxOffset));
        }
    }
    // An earlier error is kept as it is. The GL error check only runs when all commands succeeded.
    if (result) {
        if (GLenum err = glGetError(); err != GL_NO_ERROR)
            result = std::unexpected("GUI draw failed: GL error " + std::to_string(err));
    }
    // Scissoring, the vertex array and the program are reset on both the success and the error
    // path.
    glDisable(GL_SCISSOR_TEST);
    glBindVertexArray(0);
    glUseProgram(0);
    return result;
}

}  // namespace skarvelons::client::gui::backend
