/*
 * Owning wrappers for OpenGL buffers, samplers, textures, framebuffers and shader programs, with
 * shader loading from files and one `draw` entry point. Each creation drains stale GL errors
 * first, builds its object, then reports the first new GL error as an `std::expected` string. An
 * object whose GL name is 0 holds nothing, and its destructor makes no GL call. `draw` checks a
 * draw against its program and sources before making any GL call. It then binds attributes, sets
 * uniforms and fixed-function state, issues the draw, and unbinds, so each draw starts from and
 * returns to a known state.
 */
#include "client/platform/gl/gl.hpp"

#include <epoxy/gl.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include <fmt/format.h>
#include <glm/gtc/type_ptr.hpp>

#include "log/log.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::platform::gl {

namespace {

// Used by `fatal` below to tag the message it logs before aborting.
constexpr std::string_view log_target = "skarvelons::platform::gl";

// Drains the GL error flags; the first one as text.
std::optional<std::string> gl_error(std::string_view what) {
    // GL may hold several error flags at once, so the loop clears all of them and keeps only the
    // first. Callers that ignore the result use it to clear errors left by earlier code, so those
    // are not blamed on the next step.
    std::optional<std::string> first;
    for (GLenum e = glGetError(); e != GL_NO_ERROR; e = glGetError())
        if (!first) first = fmt::format("GL error 0x{:04x} in {}", e, what);
    return first;
}

// Checked once per process from the current context: GL 4.4 (epoxy's 44) or the ARB extension
// provides glBufferStorage.
bool has_buffer_storage() {
    static const bool has = epoxy_gl_version() >= 44 || epoxy_has_gl_extension("GL_ARB_buffer_storage");
    return has;
}

// Without a mipmap filter the plain filter is used; with one, both combine, e.g. minify Linear
// with mipmap Nearest gives GL_LINEAR_MIPMAP_NEAREST.
GLint gl_filter(Filter f, std::optional<Filter> mipmap) {
    if (!mipmap) return f == Filter::Nearest ? GL_NEAREST : GL_LINEAR;
    if (f == Filter::Nearest) return *mipmap == Filter::Nearest ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST_MIPMAP_LINEAR;
    return *mipmap == Filter::Nearest ? GL_LINEAR_MIPMAP_NEAREST : GL_LINEAR_MIPMAP_LINEAR;
}

// Every wrap mode not listed here clamps to the edge.
GLint gl_wrap(Wrap w) {
    switch (w) {
        case Wrap::Repeat: return GL_REPEAT;
        case Wrap::MirroredRepeat: return GL_MIRRORED_REPEAT;
        default: return GL_CLAMP_TO_EDGE;
    }
}

// Any factor not named in the cases maps to GL_ONE_MINUS_DST_ALPHA.
GLenum gl_factor(BlendFactor f) {
    switch (f) {
        case BlendFactor::Zero: return GL_ZERO;
        case BlendFactor::One: return GL_ONE;
        case BlendFactor::SrcAlpha: return GL_SRC_ALPHA;
        case BlendFactor::OneMinusSrcAlpha: return GL_ONE_MINUS_SRC_ALPHA;
        case BlendFactor::DstAlpha: return GL_DST_ALPHA;
        default: return GL_ONE_MINUS_DST_ALPHA;
    }
}

// Only Max selects GL_MAX; every other equation adds.
GLenum gl_equation(BlendEquation e) { return e == BlendEquation::Max ? GL_MAX : GL_FUNC_ADD; }

// An empty result for any count outside 1 to 4 is what `check_texture` uses to refuse a texture.
std::optional<GLenum> pixel_format(std::uint32_t channels) {
    switch (channels) {
        case 1: return GL_RED;
        case 2: return GL_RG;
        case 3: return GL_RGB;
        case 4: return GL_RGBA;
        default: return std::nullopt;
    }
}

// Eight normalized bits per channel; counts other than 1 to 3 fall to RGBA8, since `pixel_format`
// has already refused the invalid ones.
GLint internal_format(std::uint32_t channels) {
    switch (channels) {
        case 1: return GL_R8;
        case 2: return GL_RG8;
        case 3: return GL_RGB8;
        default: return GL_RGBA8;
    }
}

// `file` names the source in the error text when given.
std::expected<GLuint, std::string> compile(GLenum kind, std::string_view source, const std::filesystem::path* file) {
    // Returns the shader name on success; on failure the shader is deleted and the error carries
    // the stage, the compiler log and, when given, the file path.
    GLuint s = glCreateShader(kind);
    if (s == 0) return std::unexpected("cannot create a shader");
    const char* text = source.data();
    const GLint len = static_cast<GLint>(source.size());
    glShaderSource(s, 1, &text, &len);
    glCompileShader(s);
    GLint ok = GL_FALSE;
    glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
    if (!ok) {
        // The log belongs to the shader object, so it must be read before the shader is deleted.
        std::string log = info_log(s, false);
        glDeleteShader(s);
        return std::unexpected(fmt::format("{}{} shader does not compile: {}",
                                           file ? file->string() + ": " : std::string(),
                                           kind == GL_VERTEX_SHADER ? "vertex" : "fragment", log));
    }
    return s;
}

}  // namespace

void fatal(std::string_view message) {
    log::error(log_target, "{}", message);
    std::abort();
}

// The buffer has at least one byte, so `data()` is writable even when GL reports no log. Trailing
// NULs and newlines are trimmed, e.g. "bad token\n\0" becomes "bad token".
std::string info_log(std::uint32_t object, bool program) {
    GLint len = 0;
    if (program)
        glGetProgramiv(object, GL_INFO_LOG_LENGTH, &len);
    else
        glGetShaderiv(object, GL_INFO_LOG_LENGTH, &len);
    std::string text(static_cast<std::size_t>(std::max(len, 1)), '\0');
    if (program)
        glGetProgramInfoLog(object, len, nullptr, text.data());
    else
        glGetShaderInfoLog(object, len, nullptr, text.data());
    while (!text.empty() && (text.back() == '\0' || text.back() == '\n')) text.pop_back();
    return text;
}

// Keeps the capacity when n fits, else the next power of two: capacity 100 with n 80 stays 100,
// and n 130 gives 256.
std::uint32_t grown_capacity(std::uint32_t capacity, std::uint32_t n) {
    if (n <= capacity) return capacity;
    return std::bit_ceil(n);
}

// ---- buffers ----

Buffer::~Buffer() {
    // Id 0 marks a buffer built from no bytes, which owns no GL name.
    if (id_ != 0) glDeleteBuffers(1, &id_);
}

// Empty input gives a buffer with id 0 and size 0 and makes no GL call; `match_attributes` refuses
// to draw from such a buffer. Binding through GL_COPY_WRITE_BUFFER leaves the array and element
// bindings untouched.
std::expected<Buffer, std::string> Buffer::immutable(std::span<const std::byte> bytes) {
    Buffer b;
    b.kind_ = BufferKind::Immutable;
    if (bytes.empty()) return b;
    gl_error("before buffer creation");
    glGenBuffers(1, &b.id_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.id_);
    const auto size = static_cast<GLsizeiptr>(bytes.size());
    // glBufferStorage with no flags makes the contents fixed from here on; without it,
    // glBufferData with a static hint stands in.
    if (has_buffer_storage())
        glBufferStorage(GL_COPY_WRITE_BUFFER, size, bytes.data(), 0);
    else
        glBufferData(GL_COPY_WRITE_BUFFER, size, bytes.data(), GL_STATIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (auto e = gl_error("immutable buffer creation")) return std::unexpected(*e);
    // The size is recorded only after the GL error check passes.
    b.size_ = bytes.size();
    return b;
}

// Rewritten with glBufferSubData: the driver orders the write after the
// draws still reading the old contents, which a persistent mapping would
// have to do with fences of our own.
std::expected<Buffer, std::string> Buffer::dynamic(std::size_t bytes) {
    // The storage starts with undefined contents (null data); zero bytes gives an id-0 buffer, as
    // for immutable ones.
    Buffer b;
    b.kind_ = BufferKind::Dynamic;
    if (bytes == 0) return b;
    gl_error("before buffer creation");
    glGenBuffers(1, &b.id_);
    glBindBuffer(GL_COPY_WRITE_BUFFER, b.id_);
    glBufferData(GL_COPY_WRITE_BUFFER, static_cast<GLsizeiptr>(bytes), nullptr, GL_DYNAMIC_DRAW);
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (auto e = gl_error("dynamic buffer creation")) return std::unexpected(*e);
    b.size_ = bytes;
    return b;
}

// Writes always start at offset 0, and a shorter write leaves the tail as it was. An empty write
// succeeds without touching GL, even on an id-0 buffer.
std::expected<void, std::string> Buffer::write(std::span<const std::byte> bytes) {
    if (kind_ != BufferKind::Dynamic) return std::unexpected("an immutable buffer cannot be written");
    if (bytes.size() > size_)
        return std::unexpected(fmt::format("{} bytes do not fit a buffer of {}", bytes.size(), size_));
    if (bytes.empty()) return {};
    glBindBuffer(GL_COPY_WRITE_BUFFER, id_);
    glBufferSubData(GL_COPY_WRITE_BUFFER, 0, static_cast<GLsizeiptr>(bytes.size()), bytes.data());
    glBindBuffer(GL_COPY_WRITE_BUFFER, 0);
    if (auto e = gl_error("buffer write")) return std::unexpected(*e);
    return {};
}

// Length and capacity both equal the index count, since the contents never change.
std::expected<IndexBuffer, std::string> IndexBuffer::immutable(std::span<const std::uint32_t> indices) {
    auto b = Buffer::immutable(std::as_bytes(indices));
    if (!b) return std::unexpected(b.error());
    IndexBuffer ib;
    ib.buffer_ = std::move(*b);
    ib.len_ = ib.capacity_ = static_cast<std::uint32_t>(indices.size());
    return ib;
}

// The byte size is computed in size_t, so large capacities do not overflow 32 bits. The length
// stays 0 until the first write.
std::expected<IndexBuffer, std::string> IndexBuffer::dynamic(std::uint32_t capacity) {
    auto b = Buffer::dynamic(std::size_t{capacity} * sizeof(std::uint32_t));
    if (!b) return std::unexpected(b.error());
    IndexBuffer ib;
    ib.buffer_ = std::move(*b);
    ib.capacity_ = capacity;
    return ib;
}

// The length counts the indices of the last successful write, and `draw` checks index ranges
// against it.
std::expected<void, std::string> IndexBuffer::write(std::span<const std::uint32_t> indices) {
    if (buffer_.kind() != BufferKind::Dynamic) return std::unexpected("an immutable buffer cannot be written");
    const auto n = static_cast<std::uint32_t>(indices.size());
    // When the indices outgrow the capacity, the whole object is replaced by a larger dynamic one
    // (capacity 0 and 3 indices gives 4), and the full write follows. The old contents are not
    // carried over.
    if (const auto room = grown_capacity(capacity_, n); room != capacity_) {
        auto grown = dynamic(room);
        if (!grown) return std::unexpected(grown.error());
        *this = std::move(*grown);
    }
    auto w = buffer_.write(std::as_bytes(indices));
    if (!w) return w;
    // Set only after the write succeeded, so a failed write leaves the old length.
    len_ = n;
    return {};
}

// ---- samplers and textures ----

Sampler::~Sampler() {
    // A sampler from `try_new` always holds a GL name; 0 only marks a moved-from or default
    // object.
    if (id_ != 0) glDeleteSamplers(1, &id_);
}

// Magnification never uses mipmaps, so it gets no mipmap filter. The one wrap mode applies to all
// three axes.
std::expected<Sampler, std::string> Sampler::try_new(const SamplerSettings& settings) {
    Sampler s;
    s.settings_ = settings;
    gl_error("before sampler creation");
    glGenSamplers(1, &s.id_);
    glSamplerParameteri(s.id_, GL_TEXTURE_MAG_FILTER, gl_filter(settings.magnify, std::nullopt));
    glSamplerParameteri(s.id_, GL_TEXTURE_MIN_FILTER, gl_filter(settings.minify, settings.mipmap));
    const GLint wrap = gl_wrap(settings.wrap);
    glSamplerParameteri(s.id_, GL_TEXTURE_WRAP_S, wrap);
    glSamplerParameteri(s.id_, GL_TEXTURE_WRAP_T, wrap);
    glSamplerParameteri(s.id_, GL_TEXTURE_WRAP_R, wrap);
    // Anisotropy is set only when it differs from 1 and the extension exists; otherwise the GL
    // default stays, without an error.
    if (settings.max_anisotropy != 1.0f && epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic"))
        glSamplerParameterf(s.id_, GL_TEXTURE_MAX_ANISOTROPY_EXT, settings.max_anisotropy);
    if (auto e = gl_error("sampler creation")) return std::unexpected(*e);
    return s;
}

// Deletes any texture name; the texel buffer of a buffer texture is freed by its own Buffer
// member.
Texture::~Texture() {
    if (id_ != 0) glDeleteTextures(1, &id_);
}

namespace {

// Validates before any GL object exists and returns an empty Texture (id 0) for the caller to
// fill. Layers 0 means a plain 2D texture, counted as one layer for bytes: 4x2 pixels, 3 layers, 4
// channels needs 96 bytes. The product is formed in 64 bits.
std::expected<Texture, std::string> check_texture(std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                                                  std::uint32_t channels, std::size_t bytes) {
    if (!pixel_format(channels)) return std::unexpected(fmt::format("{} channels per pixel", channels));
    if (width == 0 || height == 0) return std::unexpected(fmt::format("empty texture of {}x{}", width, height));
    GLint max_side = 0, max_layers = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_side);
    glGetIntegerv(GL_MAX_ARRAY_TEXTURE_LAYERS, &max_layers);
    if (width > static_cast<std::uint32_t>(max_side) || height > static_cast<std::uint32_t>(max_side))
        return std::unexpected(fmt::format("texture of {}x{} exceeds the largest side {}", width, height, max_side));
    if (layers > static_cast<std::uint32_t>(max_layers))
        return std::unexpected(fmt::format("texture array of {} layers exceeds {}", layers, max_layers));
    const std::uint64_t need = std::uint64_t{width} * height * std::max<std::uint32_t>(layers, 1) * channels;
    if (bytes != need) return std::unexpected(fmt::format("texture needs {} bytes, got {}", need, bytes));
    return Texture{};
}

}  // namespace

// Unpack alignment 1 lets rows of 1 to 3 channels with odd widths be read tightly packed. Mipmaps
// are generated so samplers with mipmap filters can sample it.
std::expected<Texture, std::string> Texture::two_d(std::uint32_t width, std::uint32_t height,
                                                   std::uint32_t channels, std::span<const std::uint8_t> data) {
    auto t = check_texture(width, height, 0, channels, data.size());
    if (!t) return t;
    gl_error("before texture creation");
    glGenTextures(1, &t->id_);
    glBindTexture(GL_TEXTURE_2D, t->id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage2D(GL_TEXTURE_2D, 0, internal_format(channels), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), 0, *pixel_format(channels), GL_UNSIGNED_BYTE, data.data());
    glGenerateMipmap(GL_TEXTURE_2D);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (auto e = gl_error("texture creation")) return std::unexpected(*e);
    t->width_ = width;
    t->height_ = height;
    t->channels_ = channels;
    return t;
}

// Zero layers is refused here, because `check_texture` would take 0 as a plain 2D texture.
std::expected<Texture, std::string> Texture::array(std::uint32_t width, std::uint32_t height, std::uint32_t layers,
                                                   std::uint32_t channels, std::span<const std::uint8_t> data) {
    if (layers == 0) return std::unexpected("texture array of no layers");
    auto t = check_texture(width, height, layers, channels, data.size());
    if (!t) return t;
    gl_error("before texture creation");
    glGenTextures(1, &t->id_);
    glBindTexture(GL_TEXTURE_2D_ARRAY, t->id_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glTexImage3D(GL_TEXTURE_2D_ARRAY, 0, internal_format(channels), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), static_cast<GLsizei>(layers), 0, *pixel_format(channels),
                 GL_UNSIGNED_BYTE, data.data());
    glGenerateMipmap(GL_TEXTURE_2D_ARRAY);
    glBindTexture(GL_TEXTURE_2D_ARRAY, 0);
    if (auto e = gl_error("texture array creation")) return std::unexpected(*e);
    t->width_ = width;
    t->height_ = height;
    t->layers_ = layers;
    t->channels_ = channels;
    return t;
}

// Passes exactly the byte count the check needs, so only the size limits can fail. No data is
// uploaded, and the contents start undefined.
std::expected<Texture, std::string> Texture::render_target(std::uint32_t width, std::uint32_t height) {
    auto t = check_texture(width, height, 0, 4, std::size_t{width} * height * 4);
    if (!t) return t;
    gl_error("before texture creation");
    glGenTextures(1, &t->id_);
    glBindTexture(GL_TEXTURE_2D, t->id_);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0, GL_RGBA,
                 GL_UNSIGNED_BYTE, nullptr);
    // One level only: the default filter would wait for mipmaps that never come.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    glBindTexture(GL_TEXTURE_2D, 0);
    if (auto e = gl_error("render target creation")) return std::unexpected(*e);
    t->width_ = width;
    t->height_ = height;
    t->channels_ = 4;
    return t;
}

// Stores RGB floats as a buffer texture fetched by texel index. RGB32F needs GL 4.0 or the
// extension and the caller's permission; otherwise each texel is padded with alpha 1, e.g. 6
// floats become 2 texels and 8 floats.
std::expected<Texture, std::string> Texture::float_rgb_buffer(std::span<const float> rgb, bool allow_rgb32f) {
    if (rgb.empty() || rgb.size() % 3 != 0)
        return std::unexpected(fmt::format("{} floats are no whole RGB texels", rgb.size()));
    const auto texels = static_cast<std::uint32_t>(rgb.size() / 3);
    GLint max_texels = 0;
    glGetIntegerv(GL_MAX_TEXTURE_BUFFER_SIZE, &max_texels);
    if (texels > static_cast<std::uint32_t>(max_texels))
        return std::unexpected(fmt::format("buffer texture of {} texels exceeds {}", texels, max_texels));
    const bool rgb32f =
        allow_rgb32f && (epoxy_gl_version() >= 40 || epoxy_has_gl_extension("GL_ARB_texture_buffer_object_rgb32"));
    std::vector<float> padded;
    std::span<const float> bytes_of = rgb;
    if (!rgb32f) {
        padded.reserve(std::size_t{texels} * 4);
        for (std::uint32_t i = 0; i < texels; ++i) padded.insert(padded.end(), {rgb[3 * i], rgb[3 * i + 1], rgb[3 * i + 2], 1.0f});
        bytes_of = padded;
    }
    // `padded` only has to outlive this call, because the buffer is filled from it here.
    auto storage = Buffer::immutable(std::as_bytes(bytes_of));
    if (!storage) return std::unexpected(storage.error());
    Texture t;
    gl_error("before texture creation");
    glGenTextures(1, &t.id_);
    glBindTexture(GL_TEXTURE_BUFFER, t.id_);
    glTexBuffer(GL_TEXTURE_BUFFER, rgb32f ? GL_RGB32F : GL_RGBA32F, storage->id());
    glBindTexture(GL_TEXTURE_BUFFER, 0);
    if (auto e = gl_error("buffer texture creation")) return std::unexpected(*e);
    // The texture keeps its storage buffer, so the buffer lives exactly as long as the texture
    // that reads it.
    t.texel_buffer_ = std::move(*storage);
    t.width_ = texels;
    t.height_ = 1;
    t.channels_ = rgb32f ? 3 : 4;
    return t;
}

// The attached render target is a member and is freed by its own destructor.
Framebuffer::~Framebuffer() {
    if (id_ != 0) glDeleteFramebuffers(1, &id_);
}

// The framebuffer owns its RGBA8 render target. Completeness is checked while bound, and the
// default framebuffer is rebound before any error returns.
std::expected<Framebuffer, std::string> Framebuffer::try_new(std::uint32_t width, std::uint32_t height) {
    auto texture = Texture::render_target(width, height);
    if (!texture) return std::unexpected(texture.error());
    Framebuffer f;
    f.texture_ = std::move(*texture);
    gl_error("before framebuffer creation");
    glGenFramebuffers(1, &f.id_);
    glBindFramebuffer(GL_FRAMEBUFFER, f.id_);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, f.texture_.id(), 0);
    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    if (auto e = gl_error("framebuffer creation")) return std::unexpected(*e);
    if (status != GL_FRAMEBUFFER_COMPLETE)
        return std::unexpected(fmt::format("framebuffer of {}x{} is incomplete (0x{:04x})", width, height, status));
    return f;
}

// Sets the viewport to the target's size; the returned Frame carries that size to later calls.
Frame Framebuffer::bind() const {
    glBindFramebuffer(GL_FRAMEBUFFER, id_);
    glViewport(0, 0, static_cast<GLsizei>(texture_.width()), static_cast<GLsizei>(texture_.height()));
    return Frame{texture_.width(), texture_.height()};
}

// Returns drawing to the window's default framebuffer with the frame's size as viewport.
void bind_window(const Frame& frame) {
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(frame.width), static_cast<GLsizei>(frame.height));
}

// glGetTexImage returns the whole level, so all layers are read and the requested one is sliced
// out. For 2x2 pixels, 4 channels and 3 layers, each layer is 16 bytes, and layer 1 is bytes 16 to
// 32. Buffer textures and empty textures give an empty vector.
std::vector<std::uint8_t> Texture::read_back(std::uint32_t layer) const {
    const std::size_t layer_bytes = std::size_t{width_} * height_ * channels_;
    std::vector<std::uint8_t> all(layer_bytes * std::max<std::uint32_t>(layers_, 1));
    if (id_ == 0 || all.empty() || is_buffer()) return {};
    const GLenum target = is_array() ? GL_TEXTURE_2D_ARRAY : GL_TEXTURE_2D;
    glBindTexture(target, id_);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(target, 0, *pixel_format(channels_), GL_UNSIGNED_BYTE, all.data());
    glBindTexture(target, 0);
    if (layer >= std::max<std::uint32_t>(layers_, 1)) return {};
    return {all.begin() + static_cast<std::ptrdiff_t>(layer * layer_bytes),
            all.begin() + static_cast<std::ptrdiff_t>((layer + 1) * layer_bytes)};
}

// ---- programs ----

Program::~Program() {
    // Each program owns the vertex array object that `draw` binds with it.
    if (vao_ != 0) glDeleteVertexArrays(1, &vao_);
    if (id_ != 0) glDeleteProgram(id_);
}

// Sources given as text; errors name no file.
std::expected<Program, std::string> Program::try_new(std::string_view vertex, std::string_view fragment,
                                                     bool outputs_srgb) {
    return build(vertex, fragment, outputs_srgb, nullptr);
}

// Passes the pair itself, so compile and link errors name the shader files.
std::expected<Program, std::string> Program::try_new(const ShaderPair& sources, bool outputs_srgb) {
    return build(sources.first, sources.second, outputs_srgb, &sources);
}

// If the fragment shader fails, the already compiled vertex shader is deleted. After linking, both
// shaders are detached and deleted, since the program keeps the linked code. On a link failure,
// `p` already holds the program id, so its destructor frees it.
std::expected<Program, std::string> Program::build(std::string_view vertex, std::string_view fragment,
                                                   bool outputs_srgb, const ShaderPair* files) {
    auto v = compile(GL_VERTEX_SHADER, vertex, files ? &files->vertex_file : nullptr);
    if (!v) return std::unexpected(v.error());
    auto f = compile(GL_FRAGMENT_SHADER, fragment, files ? &files->fragment_file : nullptr);
    if (!f) {
        glDeleteShader(*v);
        return std::unexpected(f.error());
    }
    Program p;
    p.outputs_srgb_ = outputs_srgb;
    p.id_ = glCreateProgram();
    glAttachShader(p.id_, *v);
    glAttachShader(p.id_, *f);
    glLinkProgram(p.id_);
    glDetachShader(p.id_, *v);
    glDetachShader(p.id_, *f);
    glDeleteShader(*v);
    glDeleteShader(*f);
    GLint ok = GL_FALSE;
    glGetProgramiv(p.id_, GL_LINK_STATUS, &ok);
    if (!ok) {
        const std::string files_text =
            files ? fmt::format("{} and {}: ", files->vertex_file.string(), files->fragment_file.string()) : "";
        return std::unexpected(files_text + "program does not link: " + info_log(p.id_, true));
    }

    GLint count = 0, longest = 0;
    glGetProgramiv(p.id_, GL_ACTIVE_ATTRIBUTES, &count);
    glGetProgramiv(p.id_, GL_ACTIVE_ATTRIBUTE_MAX_LENGTH, &longest);
    // Sized for the longest name GL reports, terminator included; the length GL returns excludes
    // it.
    std::string name(static_cast<std::size_t>(std::max(longest, 1)), '\0');
    for (GLint i = 0; i < count; ++i) {
        GLsizei len = 0;
        GLint size = 0;
        GLenum type = 0;
        glGetActiveAttrib(p.id_, static_cast<GLuint>(i), longest, &len, &size, &type, name.data());
        std::string n(name.data(), static_cast<std::size_t>(len));
        // Built-in inputs such as gl_VertexID have no location and take no source.
        if (n.starts_with("gl_")) continue;
        p.attributes_.emplace_back(n, glGetAttribLocation(p.id_, n.c_str()));
    }
    glGenVertexArrays(1, &p.vao_);
    if (auto e = gl_error("program creation")) return std::unexpected(*e);
    return p;
}

// A linear search over the recorded attributes; -1 means the program does not use the name, and
// `match_attributes` then skips it.
int Program::attribute_location(std::string_view name) const {
    for (const auto& [n, loc] : attributes_)
        if (n == name) return loc;
    return -1;
}

// Lookups are cached, misses (-1) included, so GL is asked once per name per program; the cache is
// mutable, which keeps this method const.
int Program::uniform_location(std::string_view name) const {
    for (const auto& [n, loc] : uniforms_)
        if (n == name) return loc;
    std::string key(name);
    const int loc = glGetUniformLocation(id_, key.c_str());
    uniforms_.emplace_back(std::move(key), loc);
    return loc;
}

std::vector<std::string> Program::attribute_names() const {
    std::vector<std::string> names;
    for (const auto& a : attributes_) names.push_back(a.first);
    return names;
}

// Reads data/shaders/<name>.vsh and .fsh. The paths are set first so every error text can name the
// file. errno is captured right after the failed open, before anything can change it.
std::expected<ShaderPair, std::string> read_shader_pair(const std::filesystem::path& data, std::string_view name) {
    ShaderPair pair;
    pair.vertex_file = data / "shaders" / (std::string(name) + ".vsh");
    pair.fragment_file = data / "shaders" / (std::string(name) + ".fsh");
    auto read = [&](const std::filesystem::path& path) -> std::expected<std::string, std::string> {
        std::error_code ec;
        if (std::filesystem::is_directory(path, ec))
            return std::unexpected(fmt::format("cannot read shader file {}: Is a directory", path.string()));
        std::ifstream in(path, std::ios::binary);
        if (!in) {
            const int err = errno;
            return std::unexpected(fmt::format("cannot read shader file {}: {}", path.string(), std::strerror(err)));
        }
        std::ostringstream text;
        text << in.rdbuf();
        std::string s = std::move(text).str();
        // Shader text is refused unless it is valid UTF-8.
        if (!utils::utf8::is_valid(s))
            return std::unexpected(fmt::format("cannot read shader file {}: not UTF-8", path.string()));
        return s;
    };
    auto vertex = read(pair.vertex_file);
    if (!vertex) return std::unexpected(vertex.error());
    auto fragment = read(pair.fragment_file);
    if (!fragment) return std::unexpected(fragment.error());
    pair.first = std::move(*vertex);
    pair.second = std::move(*fragment);
    return pair;
}

// Prefixes the program's name to any error, e.g. program "sky": followed by the compiler's text.
std::expected<Program, std::string> build_program(std::string_view name, const ShaderPair& sources) {
    auto program = Program::try_new(sources);
    if (!program) return std::unexpected(fmt::format("program \"{}\": {}", name, program.error()));
    return program;
}

// Reading stops at the first file error, and nothing is compiled then.
std::expected<Program, std::string> load_program(const std::filesystem::path& data, std::string_view name) {
    auto texts = read_shader_pair(data, name);
    if (!texts) return std::unexpected(texts.error());
    return build_program(name, *texts);
}

// ---- draws ----

void clear(const Frame& frame, const glm::vec4& colour) {
    (void)frame;
    // Scissor off and a full colour mask, so the whole attachment is cleared whatever an earlier
    // draw left set.
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glClearColor(colour.r, colour.g, colour.b, colour.a);
    glClear(GL_COLOR_BUFFER_BIT);
}

// Write mask 0xFF, so all eight stencil bits take the value.
void clear_stencil(const Frame& frame, std::uint8_t value) {
    (void)frame;
    glDisable(GL_SCISSOR_TEST);
    glStencilMask(0xFF);
    glClearStencil(value);
    glClear(GL_STENCIL_BUFFER_BIT);
}

namespace {

// Any test other than Equal always passes, and any operation other than Replace keeps the stored
// value.
GLenum gl_stencil_function(StencilFunction f) { return f == StencilFunction::Equal ? GL_EQUAL : GL_ALWAYS; }
GLenum gl_stencil_operation(StencilOperation o) { return o == StencilOperation::Replace ? GL_REPLACE : GL_KEEP; }

// What one draw binds: the program's attributes matched to their sources,
// and the texture units its uniforms took. A program has at most 16
// attributes (GL_MAX_VERTEX_ATTRIBS is at least that); the lists live on the
// stack, as a draw runs many times a frame.
struct Bindings {
    // Caps both the attribute list and the texture list; a draw needing more is refused with an
    // error, not truncated.
    static constexpr std::size_t most = 32;
    struct Bound {
        GLuint location;
        const VertexSource* source;
        const Attribute* attribute;
    };
    std::array<Bound, most> bound;
    std::size_t bound_count = 0;
    std::array<std::pair<GLint, GLenum>, most> units;
    std::size_t unit_count = 0;

    std::span<const Bound> attributes() const { return {bound.data(), bound_count}; }
    std::span<const std::pair<GLint, GLenum>> texture_units() const { return {units.data(), unit_count}; }
};

// Matches the program's attributes by name (tolerating the ones it lacks)
// and refuses a draw that would read past a source or leave an attribute of
// the program without one.
std::expected<void, std::string> match_attributes(const Program& program,
                                                  std::initializer_list<VertexSource> sources, const Draw& what,
                                                  Bindings& b) {
    // Computed in 64 bits. A non-indexed draw must fit its per-vertex sources: first 10 and count
    // 6 give 16, refused with 15 records. Indexed draws are checked against the index length in
    // `draw` instead.
    const std::uint64_t read_end = std::uint64_t{what.first} + what.count;
    for (const auto& s : sources) {
        for (const auto& a : s.attributes) {
            const int loc = program.attribute_location(a.name);
            if (loc < 0) continue;
            if (s.divisor == 0 && what.indices == nullptr && read_end > s.records)
                return std::unexpected(
                    fmt::format("draw of {} vertices from {} in {} records", what.count, what.first, s.records));
            // A per-instance source needs at least as many records as instances; its divisor is
            // not considered here.
            if (s.divisor != 0 && what.instances > s.records)
                return std::unexpected(fmt::format("draw of {} instances from {} records", what.instances, s.records));
            if (s.buffer == nullptr || s.buffer->id() == 0)
                return std::unexpected(fmt::format("attribute \"{}\" reads an empty buffer", a.name));
            if (b.bound_count == Bindings::most)
                return std::unexpected(fmt::format("more than {} attributes in a draw", Bindings::most));
            b.bound[b.bound_count++] = {static_cast<GLuint>(loc), &s, &a};
        }
    }
    // Every attribute the program declares must have been bound from some source, or the draw
    // would read disabled arrays.
    const auto bound_list = b.attributes();
    for (const auto& [name, location] : program.attributes())
        if (std::none_of(bound_list.begin(), bound_list.end(),
                         [&](const Bindings::Bound& bound) { return bound.attribute->name == name; }))
            return std::unexpected(fmt::format("attribute \"{}\" of the program has no source", name));
    if (what.instances == 0 && std::any_of(sources.begin(), sources.end(),
                                           [](const VertexSource& s) { return s.divisor != 0; })) {
        // A per-instance source read without instancing: not a draw of ours.
        return std::unexpected("per-instance source in a draw without instances");
    }
    // This applies to every per-instance source, including ones whose attributes the program does
    // not use.
    if (std::any_of(sources.begin(), sources.end(), [&](const VertexSource& s) {
            return s.divisor != 0 && s.records == 0 && what.instances > 0;
        }))
        return std::unexpected("instanced draw from an empty instance buffer");
    return {};
}

// Each pointer is recorded while its buffer is bound to GL_ARRAY_BUFFER; the VAO keeps that
// buffer, so unbinding GL_ARRAY_BUFFER afterwards is harmless. The element buffer is bound after
// the VAO, so the VAO records it.
void bind_attributes(const Program& program, const Draw& what, const Bindings& b) {
    glUseProgram(program.id());
    glBindVertexArray(program.vertex_array());
    for (const auto& bound : b.attributes()) {
        glBindBuffer(GL_ARRAY_BUFFER, bound.source->buffer->id());
        glEnableVertexAttribArray(bound.location);
        // GL takes the byte offset into the bound buffer in a pointer-typed argument.
        const auto* offset = reinterpret_cast<const void*>(static_cast<std::uintptr_t>(bound.attribute->offset));
        if (bound.attribute->type == AttributeType::UnsignedInt)
            glVertexAttribIPointer(bound.location, bound.attribute->components, GL_UNSIGNED_INT,
                                   static_cast<GLsizei>(bound.source->stride), offset);
        else
            glVertexAttribPointer(bound.location, bound.attribute->components, GL_FLOAT, GL_FALSE,
                                  static_cast<GLsizei>(bound.source->stride), offset);
        glVertexAttribDivisor(bound.location, bound.source->divisor);
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    if (what.indices != nullptr) glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, what.indices->buffer().id());
}

// Uniforms the program does not use are skipped; each texture takes the
// next unit.
std::expected<void, std::string> set_uniforms(const Program& program, std::initializer_list<Uniform> uniforms,
                                              Bindings& b) {
    // Units are numbered from 0 for each draw. A uniform the program lacks takes no unit: texture
    // a, a float, then texture b use units 0 and 1.
    GLint unit = 0;
    for (const auto& u : uniforms) {
        const GLint loc = program.uniform_location(u.name);
        if (loc < 0) continue;
        if (const auto* f = std::get_if<float>(&u.value)) {
            glUniform1f(loc, *f);
        } else if (const auto* v2 = std::get_if<glm::vec2>(&u.value)) {
            glUniform2f(loc, v2->x, v2->y);
        } else if (const auto* v4 = std::get_if<glm::vec4>(&u.value)) {
            glUniform4f(loc, v4->x, v4->y, v4->z, v4->w);
        } else if (const auto* m = std::get_if<glm::mat4>(&u.value)) {
            glUniformMatrix4fv(loc, 1, GL_FALSE, glm::value_ptr(*m));
        } else if (const auto* t = std::get_if<TextureUnit>(&u.value)) {
            if (t->texture == nullptr || t->texture->id() == 0)
                return std::unexpected(fmt::format("uniform \"{}\" has no texture", u.name));
            if (b.unit_count == Bindings::most)
                return std::unexpected(fmt::format("more than {} textures in a draw", Bindings::most));
            const GLenum target = t->texture->is_buffer()  ? GL_TEXTURE_BUFFER
                                  : t->texture->is_array() ? GL_TEXTURE_2D_ARRAY
                                                           : GL_TEXTURE_2D;
            glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(unit));
            glBindTexture(target, t->texture->id());
            // Buffer textures are fetched by index, never filtered.
            const bool sampled = t->sampler != nullptr && !t->texture->is_buffer();
            // Unit 0's sampler name 0 lets the texture's own parameters apply, such as a render
            // target's linear, single-level filtering.
            glBindSampler(static_cast<GLuint>(unit), sampled ? t->sampler->id() : 0);
            // The sampler uniform holds the unit index, not the texture name.
            glUniform1i(loc, unit);
            b.units[b.unit_count++] = {unit, target};
            ++unit;
        }
    }
    return {};
}

// The caller's parameters; state they do not name is off.
void set_draw_state(const Program& program, const DrawParams& params) {
    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_SCISSOR_TEST);
    if (params.stencil) {
        const Stencil& st = *params.stencil;
        glEnable(GL_STENCIL_TEST);
        glStencilFunc(gl_stencil_function(st.test), st.reference, st.read_mask);
        glStencilMask(st.write_mask);
        glStencilOp(gl_stencil_operation(st.fail), gl_stencil_operation(st.depth_fail),
                    gl_stencil_operation(st.pass));
    } else {
        glDisable(GL_STENCIL_TEST);
    }
    const auto& m = params.colour_mask;
    glColorMask(m[0] ? GL_TRUE : GL_FALSE, m[1] ? GL_TRUE : GL_FALSE, m[2] ? GL_TRUE : GL_FALSE,
                m[3] ? GL_TRUE : GL_FALSE);
    // A program that writes sRGB itself gets no conversion; for the others GL converts linear
    // output to sRGB when the target is sRGB.
    if (program.outputs_srgb())
        glDisable(GL_FRAMEBUFFER_SRGB);
    else
        glEnable(GL_FRAMEBUFFER_SRGB);
    if (params.blending) {
        const auto& b = *params.blending;
        glEnable(GL_BLEND);
        glBlendEquationSeparate(gl_equation(b.colour.equation), gl_equation(b.alpha.equation));
        glBlendFuncSeparate(gl_factor(b.colour.source), gl_factor(b.colour.destination), gl_factor(b.alpha.source),
                            gl_factor(b.alpha.destination));
    } else {
        glDisable(GL_BLEND);
    }
}

// A zero instance count means a plain draw; otherwise the instanced form is used.
void issue_draw(const Draw& what) {
    const GLenum mode = what.primitive == Primitive::TriangleStrip ? GL_TRIANGLE_STRIP : GL_TRIANGLES;
    const auto count = static_cast<GLsizei>(what.count);
    const auto first = static_cast<GLint>(what.first);
    // For indexed draws, `first` counts indices, so first 6 becomes byte offset 24.
    if (what.indices != nullptr) {
        // The first index as a byte offset into the bound index buffer.
        const auto* offset =
            reinterpret_cast<const void*>(static_cast<std::uintptr_t>(what.first) * sizeof(std::uint32_t));
        if (what.instances > 0)
            glDrawElementsInstanced(mode, count, GL_UNSIGNED_INT, offset, static_cast<GLsizei>(what.instances));
        else
            glDrawElements(mode, count, GL_UNSIGNED_INT, offset);
    } else if (what.instances > 0) {
        glDrawArraysInstanced(mode, first, count, static_cast<GLsizei>(what.instances));
    } else {
        glDrawArrays(mode, first, count);
    }
}

// Divisors are VAO state, so they are reset to 0 before the program's VAO is reused. Each texture
// unit used is cleared along with its sampler, and GL_TEXTURE0 is made active again.
void unbind(const Bindings& b) {
    for (const auto& bound : b.attributes()) {
        glVertexAttribDivisor(bound.location, 0);
        glDisableVertexAttribArray(bound.location);
    }
    for (auto [u, target] : b.texture_units()) {
        glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(u));
        glBindTexture(target, 0);
        glBindSampler(static_cast<GLuint>(u), 0);
    }
    glActiveTexture(GL_TEXTURE0);
    glBindVertexArray(0);
    glUseProgram(0);
    // Painters outside this layer expect every channel written.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Every stencil bit writable again, matching what `clear_stencil` expects to clear.
    glStencilMask(0xffffffffu);
    glDisable(GL_STENCIL_TEST);
}

}  // namespace

// A zero count succeeds without any GL call. Index range and attribute checks run before any GL
// state changes.
std::expected<void, std::string> draw(const Frame& frame, const Program& program, const DrawParams& params,
                                      std::initializer_list<VertexSource> sources, const Draw& what,
                                      std::initializer_list<Uniform> uniforms) {
    (void)frame;
    if (what.count == 0) return {};
    // In 64 bits, so first plus count cannot wrap: first 4 and count 6 need at least 10 indices.
    if (what.indices != nullptr && std::uint64_t{what.first} + what.count > what.indices->len())
        return std::unexpected(fmt::format("draw of {} indices from {} in a buffer of {}", what.count, what.first,
                                           what.indices->len()));
    if (program.id() == 0) return std::unexpected("draw with no program");
    Bindings b;
    if (auto r = match_attributes(program, sources, what, b); !r) return r;
    // Clears stale errors so that the check after the draw reports only this draw's errors.
    gl_error("before draw");
    bind_attributes(program, what, b);
    if (auto r = set_uniforms(program, uniforms, b); !r) return r;
    set_draw_state(program, params);
    issue_draw(what);
    unbind(b);
    if (auto e = gl_error("draw")) return std::unexpected(*e);
    return {};
}

}  // namespace skarvelons::client::platform::gl
