#pragma once
// Our small OpenGL layer, shared by every renderer: programs whose vertex
// attributes are matched by name, immutable and dynamic buffers, 2-D textures
// and texture arrays, sampler objects, and draws. Nothing above it includes
// GL headers. Everything here runs on the main thread with the window's
// context current; objects must be dropped before that context.

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "client/platform/window.hpp"

namespace skarvelons::client::platform::gl {

using platform::Frame;

// Logs `message` as an error under "skarvelons::platform::gl" and aborts: for
// GL failures the client cannot run without.
[[noreturn]] void fatal(std::string_view message);

// The info log of a shader (or of a program when `program`), without its
// trailing NULs and newlines. Needs the context current.
std::string info_log(std::uint32_t object, bool program);

// The value, or a fatal error "<context>: <error>".
template <class T>
T expect(std::expected<T, std::string> result, std::string_view context) {
    if (!result) fatal(std::string(context) + ": " + result.error());
    if constexpr (!std::is_void_v<T>) return std::move(*result);
}

// ---- vertex formats ----

enum class AttributeType : std::uint8_t { Float, UnsignedInt };

// One attribute of a vertex or instance record, named as the shaders
// declare it.
struct Attribute {
    std::string_view name;
    std::uint32_t offset = 0;
    std::uint8_t components = 1;
    AttributeType type = AttributeType::Float;
};

// ---- buffers ----

// The room a buffer that must hold n records gets, growing by powers of two:
// unchanged when it has room for n already, else the smallest power of two
// at least n (1 for 0 and 1). Buffers never shrink.
std::uint32_t grown_capacity(std::uint32_t capacity, std::uint32_t n);

enum class BufferKind : std::uint8_t {
    // Filled once at creation and never rewritten.
    Immutable,
    // Rewritten whenever its contents change.
    Dynamic,
};

// One GL buffer object of a fixed byte size. An empty buffer holds no GL
// object and is never drawn from.
class Buffer {
public:
    Buffer() = default;
    Buffer(Buffer&& other) noexcept { swap(other); }
    Buffer& operator=(Buffer&& other) noexcept {
        Buffer(std::move(other)).swap(*this);
        return *this;
    }
    ~Buffer();

    static std::expected<Buffer, std::string> immutable(std::span<const std::byte> bytes);
    static std::expected<Buffer, std::string> dynamic(std::size_t bytes);

    // Writes from the buffer's start; `bytes` must fit.
    std::expected<void, std::string> write(std::span<const std::byte> bytes);

    std::size_t size() const { return size_; }
    BufferKind kind() const { return kind_; }
    unsigned id() const { return id_; }

private:
    void swap(Buffer& o) noexcept {
        std::swap(id_, o.id_);
        std::swap(size_, o.size_);
        std::swap(kind_, o.kind_);
    }
    unsigned id_ = 0;
    std::size_t size_ = 0;
    BufferKind kind_ = BufferKind::Immutable;
};

// Where a draw reads one set of attributes: per vertex (divisor 0) or per
// instance (divisor 1).
struct VertexSource {
    const Buffer* buffer = nullptr;
    std::span<const Attribute> attributes;
    std::uint32_t stride = 0;
    std::uint32_t divisor = 0;
    std::uint32_t records = 0;  // records the buffer holds
};

// A buffer of records of type T, described by `attributes`.
template <class T>
class VertexBuffer {
    static_assert(std::is_trivially_copyable_v<T>);

public:
    VertexBuffer() = default;

    static std::expected<VertexBuffer, std::string> immutable(std::span<const T> records) {
        auto b = Buffer::immutable(std::as_bytes(records));
        if (!b) return std::unexpected(b.error());
        VertexBuffer v;
        v.buffer_ = std::move(*b);
        v.capacity_ = v.len_ = static_cast<std::uint32_t>(records.size());
        return v;
    }
    // Room for `capacity` records, nothing written yet.
    static std::expected<VertexBuffer, std::string> dynamic(std::uint32_t capacity) {
        auto b = Buffer::dynamic(std::size_t{capacity} * sizeof(T));
        if (!b) return std::unexpected(b.error());
        VertexBuffer v;
        v.buffer_ = std::move(*b);
        v.capacity_ = capacity;
        return v;
    }

    // Writes `records` from the start. A dynamic buffer without room is first
    // replaced by an empty one of grown capacity (old contents are not
    // kept); an immutable buffer cannot be written.
    std::expected<void, std::string> write(std::span<const T> records) {
        if (buffer_.kind() != BufferKind::Dynamic) return std::unexpected("an immutable buffer cannot be written");
        const auto n = static_cast<std::uint32_t>(records.size());
        if (const auto room = grown_capacity(capacity_, n); room != capacity_) {
            auto grown = dynamic(room);
            if (!grown) return std::unexpected(grown.error());
            *this = std::move(*grown);
        }
        auto w = buffer_.write(std::as_bytes(records));
        if (!w) return w;
        len_ = n;
        return {};
    }

    std::uint32_t capacity() const { return capacity_; }
    // Records written last (all of them for an immutable buffer).
    std::uint32_t len() const { return len_; }

    VertexSource per_vertex(std::span<const Attribute> attributes) const {
        return {&buffer_, attributes, sizeof(T), 0, len_};
    }
    VertexSource per_instance(std::span<const Attribute> attributes) const {
        return {&buffer_, attributes, sizeof(T), 1, len_};
    }

private:
    Buffer buffer_;
    std::uint32_t capacity_ = 0;
    std::uint32_t len_ = 0;
};

// Unsigned 32-bit indices, immutable or dynamic.
class IndexBuffer {
public:
    IndexBuffer() = default;
    static std::expected<IndexBuffer, std::string> immutable(std::span<const std::uint32_t> indices);
    // Room for `capacity` indices, nothing written yet.
    static std::expected<IndexBuffer, std::string> dynamic(std::uint32_t capacity);
    // Writes `indices` from the start, growing as VertexBuffer::write does.
    std::expected<void, std::string> write(std::span<const std::uint32_t> indices);
    std::uint32_t len() const { return len_; }
    std::uint32_t capacity() const { return capacity_; }
    const Buffer& buffer() const { return buffer_; }

private:
    Buffer buffer_;
    std::uint32_t len_ = 0;
    std::uint32_t capacity_ = 0;
};

// ---- textures and samplers ----

enum class Filter : std::uint8_t { Nearest, Linear };
enum class Wrap : std::uint8_t { ClampToEdge, Repeat, MirroredRepeat };

struct SamplerSettings {
    Filter magnify = Filter::Linear;
    Filter minify = Filter::Linear;
    // Filter between mipmap levels; none samples level 0 only.
    std::optional<Filter> mipmap = Filter::Linear;
    Wrap wrap = Wrap::ClampToEdge;  // all three axes
    float max_anisotropy = 1.0f;
    friend bool operator==(const SamplerSettings&, const SamplerSettings&) = default;
};

// Clamp to edge, linear magnification, trilinear minification, anisotropy 1:
// how the world's sprites are sampled.
inline constexpr SamplerSettings clamped_trilinear{};
// The same repeating on both axes: the block texture.
inline constexpr SamplerSettings repeating_trilinear{.wrap = Wrap::Repeat};

// A GL sampler object: the filtering and wrapping a draw uses, kept apart
// from the textures.
class Sampler {
public:
    Sampler() = default;
    Sampler(Sampler&& o) noexcept : id_(std::exchange(o.id_, 0)), settings_(o.settings_) {}
    Sampler& operator=(Sampler&& o) noexcept {
        Sampler(std::move(o)).swap(*this);
        return *this;
    }
    ~Sampler();
    static std::expected<Sampler, std::string> try_new(const SamplerSettings& settings);
    const SamplerSettings& settings() const { return settings_; }
    unsigned id() const { return id_; }

private:
    void swap(Sampler& o) noexcept {
        std::swap(id_, o.id_);
        std::swap(settings_, o.settings_);
    }
    unsigned id_ = 0;
    SamplerSettings settings_;
};

// A 2-D texture or 2-D texture array of unsigned normalised 8-bit channels
// (1 to 4: red, red-green, RGB, RGBA) with a full generated mipmap chain.
class Texture {
public:
    Texture() = default;
    Texture(Texture&& o) noexcept { swap(o); }
    Texture& operator=(Texture&& o) noexcept {
        Texture(std::move(o)).swap(*this);
        return *this;
    }
    ~Texture();

    // Rows in the order of `data`: t = 0 is the first row.
    static std::expected<Texture, std::string> two_d(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t channels, std::span<const std::uint8_t> data);
    // `layers` pictures of width x height one after another in `data`.
    static std::expected<Texture, std::string> array(std::uint32_t width, std::uint32_t height,
                                                     std::uint32_t layers, std::uint32_t channels,
                                                     std::span<const std::uint8_t> data);
    // An RGBA texture without mipmaps and contents, sampled linearly: what a
    // Framebuffer draws into.
    static std::expected<Texture, std::string> render_target(std::uint32_t width, std::uint32_t height);
    // A buffer texture of RGB float texels (3 floats each in `rgb`), read
    // with texelFetch from a samplerBuffer. Where the context has no RGB32F
    // buffer format (before GL 4.0 without ARB_texture_buffer_object_rgb32),
    // or when `allow_rgb32f` is false, the texels are padded to RGBA32F with
    // alpha 1; shaders reading .rgb see the same values either way.
    static std::expected<Texture, std::string> float_rgb_buffer(std::span<const float> rgb,
                                                                bool allow_rgb32f = true);

    std::uint32_t width() const { return width_; }
    std::uint32_t height() const { return height_; }
    // 0 for a 2-D texture.
    std::uint32_t layers() const { return layers_; }
    std::uint32_t channels() const { return channels_; }
    bool is_array() const { return layers_ != 0; }
    // A buffer texture: `width` texels of `channels` floats.
    bool is_buffer() const { return texel_buffer_.id() != 0; }
    unsigned id() const { return id_; }

    // Level 0 (one layer of an array) read back: for tests.
    std::vector<std::uint8_t> read_back(std::uint32_t layer = 0) const;

private:
    void swap(Texture& o) noexcept {
        std::swap(id_, o.id_);
        std::swap(width_, o.width_);
        std::swap(height_, o.height_);
        std::swap(layers_, o.layers_);
        std::swap(channels_, o.channels_);
        std::swap(texel_buffer_, o.texel_buffer_);
    }
    unsigned id_ = 0;
    std::uint32_t width_ = 0, height_ = 0, layers_ = 0, channels_ = 0;
    Buffer texel_buffer_;  // the texels of a buffer texture
};

// An off-screen image to draw into: an owned render-target texture and the
// framebuffer object on it, living and dying together.
class Framebuffer {
public:
    Framebuffer() = default;
    Framebuffer(Framebuffer&& o) noexcept : texture_(std::move(o.texture_)), id_(std::exchange(o.id_, 0)) {}
    Framebuffer& operator=(Framebuffer&& o) noexcept {
        Framebuffer(std::move(o)).swap(*this);
        return *this;
    }
    ~Framebuffer();

    static std::expected<Framebuffer, std::string> try_new(std::uint32_t width, std::uint32_t height);

    const Texture& texture() const { return texture_; }
    // Makes later draws and clears go into this image, with a viewport of
    // its size, until `bind_window` is called; the frame to draw with.
    Frame bind() const;
    unsigned id() const { return id_; }

private:
    void swap(Framebuffer& o) noexcept {
        std::swap(texture_, o.texture_);
        std::swap(id_, o.id_);
    }
    Texture texture_;
    unsigned id_ = 0;
};

// Draws and clears go to the window's frame again, with its viewport.
void bind_window(const Frame& frame);

// ---- programs ----

struct TextureUnit {
    const Texture* texture = nullptr;
    const Sampler* sampler = nullptr;
};

using UniformValue = std::variant<float, glm::vec2, glm::vec4, glm::mat4, TextureUnit>;

struct Uniform {
    std::string_view name;
    UniformValue value;
};

// A vertex and a fragment shader as read from their files: `first` and
// `second` are the sources, the paths name them in error texts.
struct ShaderPair : std::pair<std::string, std::string> {
    std::filesystem::path vertex_file, fragment_file;
};

class Program {
public:
    Program() = default;
    Program(Program&& o) noexcept { swap(o); }
    Program& operator=(Program&& o) noexcept {
        Program(std::move(o)).swap(*this);
        return *this;
    }
    ~Program();

    // From vertex and fragment source alone. `outputs_srgb` marks colours
    // that are already sRGB-encoded: the framebuffer's conversion stays off
    // while the program draws.
    static std::expected<Program, std::string> try_new(std::string_view vertex, std::string_view fragment,
                                                       bool outputs_srgb = true);
    // The same from files: a shader that does not compile is named by its
    // file, a program that does not link by both.
    static std::expected<Program, std::string> try_new(const ShaderPair& sources, bool outputs_srgb = true);

    // Location of an active attribute, -1 when the shader does not use it.
    int attribute_location(std::string_view name) const;
    // Names of the active attributes, each of which a draw must supply.
    std::vector<std::string> attribute_names() const;
    // The active attributes with their locations.
    const std::vector<std::pair<std::string, int>>& attributes() const { return attributes_; }
    // Location of a uniform, -1 when the program has none of that name;
    // asked of the GL once per name.
    int uniform_location(std::string_view name) const;
    bool outputs_srgb() const { return outputs_srgb_; }
    unsigned id() const { return id_; }
    unsigned vertex_array() const { return vao_; }

private:
    static std::expected<Program, std::string> build(std::string_view vertex, std::string_view fragment,
                                                     bool outputs_srgb, const ShaderPair* files);
    void swap(Program& o) noexcept {
        std::swap(id_, o.id_);
        std::swap(vao_, o.vao_);
        std::swap(outputs_srgb_, o.outputs_srgb_);
        attributes_.swap(o.attributes_);
        uniforms_.swap(o.uniforms_);
    }
    unsigned id_ = 0;
    unsigned vao_ = 0;
    bool outputs_srgb_ = true;
    std::vector<std::pair<std::string, int>> attributes_;
    mutable std::vector<std::pair<std::string, int>> uniforms_;
};

// Reads "shaders/<name>.vsh" and then "shaders/<name>.fsh" under `data`,
// whole, as UTF-8 text. Errors name the file and the cause.
std::expected<ShaderPair, std::string> read_shader_pair(const std::filesystem::path& data, std::string_view name);
// Builds the program called `name` from its pair; the error is
// "program \"<name>\": " and the cause, which names the files.
std::expected<Program, std::string> build_program(std::string_view name, const ShaderPair& sources);
// Reads the pair and builds the program, errors as those two give them.
std::expected<Program, std::string> load_program(const std::filesystem::path& data, std::string_view name);

// ---- draws ----

enum class Primitive : std::uint8_t { Triangles, TriangleStrip };

enum class BlendFactor : std::uint8_t { Zero, One, SrcAlpha, OneMinusSrcAlpha, DstAlpha, OneMinusDstAlpha };
enum class BlendEquation : std::uint8_t { Add, Max };
struct BlendFunction {
    BlendEquation equation = BlendEquation::Add;
    BlendFactor source = BlendFactor::One;
    BlendFactor destination = BlendFactor::Zero;
    friend bool operator==(const BlendFunction&, const BlendFunction&) = default;
};
struct Blending {
    BlendFunction colour;
    BlendFunction alpha;
    friend bool operator==(const Blending&, const Blending&) = default;
};
// Colour add(source alpha, one minus source alpha), alpha max.
inline constexpr Blending alpha_blending{{BlendEquation::Add, BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha},
                                         {BlendEquation::Max, BlendFactor::One, BlendFactor::One}};
// Colour add(source alpha, one), alpha max: additive light.
inline constexpr Blending additive_blending{{BlendEquation::Add, BlendFactor::SrcAlpha, BlendFactor::One},
                                            {BlendEquation::Max, BlendFactor::One, BlendFactor::One}};

enum class StencilFunction : std::uint8_t { Always, Equal };
enum class StencilOperation : std::uint8_t { Keep, Replace };
// The stencil test and writes of a draw, the same for both faces.
struct Stencil {
    StencilFunction test = StencilFunction::Always;
    std::uint8_t reference = 0;
    std::uint32_t read_mask = 0xffffffffu;
    std::uint32_t write_mask = 0xffffffffu;
    StencilOperation fail = StencilOperation::Keep;
    StencilOperation depth_fail = StencilOperation::Keep;
    StencilOperation pass = StencilOperation::Keep;
    friend bool operator==(const Stencil&, const Stencil&) = default;
};

// The caller's per-draw state. Faces are never culled.
struct DrawParams {
    DrawParams() = default;
    // Blending alone (`{gl::alpha_blending}`): every channel, no stencil.
    DrawParams(std::optional<Blending> b) : blending(b) {}  // NOLINT(google-explicit-constructor)

    std::optional<Blending> blending;
    // Red, green, blue and alpha written.
    std::array<bool, 4> colour_mask{true, true, true, true};
    // None: no stencil test and no stencil writes.
    std::optional<Stencil> stencil;
    friend bool operator==(const DrawParams&, const DrawParams&) = default;
};

struct Draw {
    Primitive primitive = Primitive::Triangles;
    // Vertices, or indices when `indices` is given (its first `count`).
    std::uint32_t count = 0;
    const IndexBuffer* indices = nullptr;
    // Instances; 0 draws without instancing.
    std::uint32_t instances = 0;
    // The first index (or vertex) read: `count` from there on.
    std::uint32_t first = 0;
};

// Fills the frame with one colour (straight RGBA in 0..1).
void clear(const Frame& frame, const glm::vec4& colour);
// Fills the frame's stencil buffer with `value` (all bits written).
void clear_stencil(const Frame& frame, std::uint8_t value);

// One draw into the frame. Every active attribute of the program must come
// from one of `sources`; attributes the program does not use are skipped.
// Uniforms the program does not use are ignored. Reading past a source's
// records is refused. A draw of no vertices or no instances does nothing.
std::expected<void, std::string> draw(const Frame& frame, const Program& program, const DrawParams& params,
                                      std::initializer_list<VertexSource> sources, const Draw& what,
                                      std::initializer_list<Uniform> uniforms);

}  // namespace skarvelons::client::platform::gl
