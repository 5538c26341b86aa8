/*
 * Draws the match background: cloud layers cut from one square-layered texture and coloured
 * through a gradient buffer, then stars tinted by the clouds behind them. `try_create` loads the
 * three programs, both textures, the star radii, the buffers and the samplers. `apply_settings`
 * then writes the gradient, random layer offsets, star parameters and the surface size. When
 * settings turn the framebuffer off, it also writes a 1×1 constant cloud colour. Each frame,
 * `update_clouds` and `update_stars` move the scene. `render` then sizes the off-screen image,
 * draws clouds into it when stars need it, covers the frame and draws the stars. It leaves alpha
 * blending set.
 */
#include "client/match/view/decorations/sky.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>
#include <glm/vec4.hpp>

#include "client/match/view/decorations/assets.hpp"
#include "client/render/texture/texture.hpp"
#include "png/image.hpp"

namespace skarvelons::client::match::view::decorations::sky {

namespace {

namespace tex = png;

// Corners 0..1 for the star and compositing quads. `SCREEN_QUAD` spans clip −1..1 and so fills the
// screen.
constexpr std::array<Vec2, 4> UNIT_QUAD{{{0, 0}, {1, 0}, {0, 1}, {1, 1}}};
constexpr std::array<Vec2, 4> SCREEN_QUAD{{{-1, -1}, {1, -1}, {-1, 1}, {1, 1}}};
constexpr std::array<gl::Attribute, 1> QUAD_ATTRIBUTES{{{"v_pos", 0, 2}}};
// Floor for the cloud-brightness divisor, so star brightness stays finite when cloud brightness is
// 0 or negative.
constexpr float MIN_CLOUD_BRIGHTNESS = 0.00390625f;

// A picture of square layers stacked from the top, and the picture itself.
std::expected<std::pair<gl::Texture, tex::Image>, std::string> square_layers(const std::filesystem::path& path,
                                                                             tex::ColourType type) {
    auto image = tex::try_read(path, type);
    if (!image) return std::unexpected(tex::load_error(path, image.error()));
    // Width 0 is rejected before the modulo, which would otherwise divide by zero. Example: 64×256
    // gives 4 layers, while 64×250 is refused.
    if (image->width == 0 || image->height % image->width != 0)
        return std::unexpected(tex::load_error(path, "Cannot get square texture array size"));
    const std::uint32_t layers = image->height / image->width;
    auto t = tex::try_into_texture_array(*image, layers);
    if (!t) return std::unexpected(tex::load_error(path, t.error()));
    return std::pair{std::move(*t), std::move(*image)};
}

std::vector<float> flat(std::span<const settings::sky::Vec3> table) {
    std::vector<float> out;
    out.reserve(table.size() * 3);
    // Interleaves the colours as x, y, z triples, the layout the RGB float buffer takes.
    for (const auto& c : table) out.insert(out.end(), {c.x, c.y, c.z});
    return out;
}

// Declares `var` in the caller's scope and returns its error moved out on failure. After this,
// `var` is a success value usable with `*` and `->`.
#define SKY_TRY(var, expr)                                         \
    auto var = (expr);                                             \
    if (!var) return std::unexpected(std::move(var).error())

}  // namespace

std::array<std::uint8_t, 3> constant_cloud_colour(float mean_cloud, std::span<const settings::sky::Vec3> table) {
    std::array<double, 3> sum{};
    for (const auto& c : table) {
        sum[0] += c.x;
        sum[1] += c.y;
        sum[2] += c.z;
    }
    std::array<std::uint8_t, 3> out{};
    for (std::size_t i = 0; i < 3; ++i) {
        // Averages each channel in double. An empty table gives 0.
        const float mean = table.empty() ? 0.0f : static_cast<float>(sum[i] / static_cast<double>(table.size()));
        const float v = 4.0f * mean_cloud * mean * 255.0f;
        // Example: `mean_cloud` 0.25 and a channel mean of 0.5 give 127.5, truncated to 127. NaN
        // gives 0.
        out[i] = static_cast<std::uint8_t>(std::isnan(v) ? 0.0f : std::trunc(std::clamp(v, 0.0f, 255.0f)));
    }
    return out;
}

std::expected<Sky, std::string> Sky::try_create(const std::filesystem::path& data) {
    // Any failing step returns its error, and the partly built `Sky` is dropped.
    Sky s;
    // Shaders and files in the order the view reads its assets.
    SKY_TRY(cloud_fb, gl::load_program(data, "cloud_fb"));
    SKY_TRY(clouds_p, gl::load_program(data, "clouds"));
    SKY_TRY(stars_p, gl::load_program(data, "stars"));

    SKY_TRY(cloud, square_layers(data / "textures" / "clouds.png", tex::ColourType::GrayscaleAlpha));
    const auto& bytes = cloud->second.data;
    std::uint64_t total = 0;
    // The mean over every byte (both grey and alpha), scaled to 0–1. The 64-bit sum avoids
    // overflow on large images.
    for (const auto b : bytes) total += b;
    s.mean_cloud_value_ =
        bytes.empty() ? 0.0f : static_cast<float>(static_cast<double>(total) / (static_cast<double>(bytes.size()) * 255.0));
    s.cloud_texture_ = std::move(cloud->first);
    for (std::uint32_t i = 0; i < s.cloud_texture_.layers(); ++i)
        s.layers_.push_back({{}, {}, clouds::layer_depth(i)});
    SKY_TRY(cq, gl::VertexBuffer<Vec2>::immutable(SCREEN_QUAD));
    s.cloud_quad_ = std::move(*cq);
    SKY_TRY(ci, gl::VertexBuffer<clouds::Instance>::dynamic(static_cast<std::uint32_t>(s.layers_.size())));
    s.cloud_instances_ = std::move(*ci);
    // The gradient starts black until `apply_settings` writes the colour table. The buffer holds
    // 2·`GRADIENT_SAMPLES` RGB triples.
    const std::vector<float> zeros(3 * 2 * settings::sky::GRADIENT_SAMPLES, 0.0f);
    SKY_TRY(gradient, gl::Texture::float_rgb_buffer(zeros));
    s.gradient_ = std::move(*gradient);
    s.clouds_program_ = std::move(*clouds_p);

    SKY_TRY(star, square_layers(data / "textures" / "stars.png", tex::ColourType::Grayscale));
    s.star_texture_ = std::move(star->first);
    const auto radii_path = data / "textures" / "star_radii";
    SKY_TRY(radii, assets::read_star_radii(radii_path));
    // Star radii must pair one-to-one with star texture layers. The error names the file and both
    // counts.
    if (radii->size() != s.star_texture_.layers())
        return std::unexpected(fmt::format("{} holds {} radius pairs for {} star texture layers", radii_path.string(),
                                           radii->size(), s.star_texture_.layers()));
    s.stars_.radii = std::move(*radii);
    SKY_TRY(sq, gl::VertexBuffer<Vec2>::immutable(UNIT_QUAD));
    s.star_quad_ = std::move(*sq);
    SKY_TRY(si, gl::VertexBuffer<stars::Instance>::dynamic(0));
    s.star_instances_ = std::move(*si);
    s.stars_program_ = std::move(*stars_p);

    SKY_TRY(comp, gl::VertexBuffer<Vec2>::immutable(UNIT_QUAD));
    s.compositing_quad_ = std::move(*comp);
    s.cloud_fb_program_ = std::move(*cloud_fb);

    SKY_TRY(cs, gl::Sampler::try_new(gl::repeating_trilinear));
    s.cloud_sampler_ = std::move(*cs);
    SKY_TRY(ss, gl::Sampler::try_new(gl::clamped_trilinear));
    s.star_sampler_ = std::move(*ss);
    return s;
}

void Sky::apply_settings(const settings::sky::SkyConfig& sky, const settings::SkyPerformance& performance,
                         Vec2 window, Vec2 view_size, Rng& rng) {
    const auto table = sky.colour_table();
    gradient_ = gl::expect(gl::Texture::float_rgb_buffer(flat(table)), "sky gradient");
    for (auto& l : layers_) {
        // Each layer gets a fresh random offset in [0, 1)².
        const float x = unit(rng), y = unit(rng);
        l.offset = {x, y};
    }
    // Old stars are cleared, so none from the previous settings remain.
    stars_.list.clear();
    stars_.density = sky.star_density;
    star_intensity_ = sky.star_intensity;
    star_colour_offset_ = sky.star_colour_offset;
    // Star brightness is divided by cloud brightness, with the floor keeping the divisor positive.
    star_colour_brightness_ = sky.star_colour_brightness / std::max(sky.cloud_brightness, MIN_CLOUD_BRIGHTNESS);
    stars_.previous_view_size = view_size;
    const auto side = [](float v) {
        // Saturating float-to-uint32 conversion. Zero, negatives and NaN become 0, and huge values
        // become the maximum. Example: 1280.7 becomes 1280.
        return v > 0.0f ? (v < 4294967295.0f ? static_cast<std::uint32_t>(v) : 4294967295u) : 0u;
    };
    surface_width_ = side(window.x);
    surface_height_ = side(window.y);
    performance_ = performance;
    // Without a framebuffer the stars read this 1×1 colour instead of the clouds. With one,
    // `fit_framebuffer` builds the image at render time.
    if (!performance_.framebuffer) {
        framebuffer_.reset();
        const auto c = constant_cloud_colour(mean_cloud_value_, table);
        constant_colour_ = gl::expect(gl::Texture::two_d(1, 1, 3, c), "constant cloud colour");
    }
}

void Sky::set_surface_size(std::uint32_t width, std::uint32_t height) {
    surface_width_ = width;
    surface_height_ = height;
}

void Sky::update_clouds(Vec2 displacement, Vec2 view_size) { clouds::update(layers_, displacement, view_size); }

void Sky::update_stars(float dt, Vec2 displacement, Vec2 view_size, Vec2 window, Rng& rng) {
    stars_.update(dt, displacement, view_size, window,
                  {static_cast<float>(surface_width_), static_cast<float>(surface_height_)}, rng);
}

void Sky::render(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size) {
    // Never asks for more clouds than there are layers.
    const std::size_t cloud_count = std::min<std::uint64_t>(performance_.clouds, layers_.size());
    fit_framebuffer();
    // The stars sample the clouds from the off-screen image.
    const bool offscreen = framebuffer_ && performance_.stars;
    if (offscreen) draw_clouds_offscreen(frame, params, view_size, cloud_count);
    cover_frame(frame, params, view_size, cloud_count, offscreen);
    draw_stars(frame, params, view_size);
    params.blending = gl::alpha_blending;
}

// The off-screen image follows the window's size; none for a window without
// area.
void Sky::fit_framebuffer() {
    // Recreated when missing or when its size differs from the surface. A zero-area surface leaves
    // none, and rendering then draws clouds directly.
    if (performance_.framebuffer && (!framebuffer_ || framebuffer_->texture().width() != surface_width_ ||
                                     framebuffer_->texture().height() != surface_height_)) {
        framebuffer_.reset();
        if (surface_width_ > 0 && surface_height_ > 0)
            framebuffer_ = gl::expect(gl::Framebuffer::try_new(surface_width_, surface_height_), "cloud framebuffer");
    }
}

void Sky::draw_clouds(const gl::Frame& target, gl::DrawParams& params, Vec2 view_size, std::size_t cloud_count) {
    clouds::instances(layers_, cloud_count, view_size, cloud_scratch_);
    gl::expect(cloud_instances_.write(cloud_scratch_), "cloud instances");
    // Additive, so the layers' light adds up. Alpha blending is restored afterwards.
    params.blending = gl::additive_blending;
    gl::expect(gl::draw(target, clouds_program_, params,
                        {cloud_quad_.per_vertex(QUAD_ATTRIBUTES),
                         cloud_instances_.per_instance(clouds::Instance::attributes)},
                        gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr, static_cast<std::uint32_t>(cloud_count)},
                        {{"u_gradient", gl::TextureUnit{&gradient_, nullptr}},
                         {"u_texture", gl::TextureUnit{&cloud_texture_, &cloud_sampler_}}}),
               "cloud draw");
    params.blending = gl::alpha_blending;
}

void Sky::draw_clouds_offscreen(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size,
                                std::size_t cloud_count) {
    const gl::Frame target = framebuffer_->bind();
    // Cleared to transparent, so areas without clouds stay clear when the image is composited.
    gl::clear(target, {0, 0, 0, 0});
    if (cloud_count > 0) draw_clouds(target, params, view_size, cloud_count);
    // The window is bound again, so the passes that follow draw to the screen.
    gl::bind_window(frame);
}

// The off-screen image over the frame, or the clouds straight into it. The
// frame's colour is cleared either way: thin clouds would let the previous
// frame show through.
void Sky::cover_frame(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size, std::size_t cloud_count,
                      bool offscreen) {
    gl::clear(frame, {0, 0, 0, 0});
    // The stencil is cleared as well, to 0.
    gl::clear_stencil(frame, 0);
    if (offscreen && cloud_count > 0) {
        // The off-screen image is laid over the cleared frame with alpha blending.
        params.blending = gl::alpha_blending;
        gl::expect(gl::draw(frame, cloud_fb_program_, params, {compositing_quad_.per_vertex(QUAD_ATTRIBUTES)},
                            gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr, 0},
                            {{"u_cloud_fb", gl::TextureUnit{&framebuffer_->texture(), nullptr}}}),
                   "cloud compositing");
    } else if (cloud_count > 0) {
        draw_clouds(frame, params, view_size, cloud_count);
    }
}

// Stars, coloured by the clouds behind them.
void Sky::draw_stars(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size) {
    const gl::Texture& colour = cloud_colour_texture();
    // Nothing is drawn when stars are off, there are none, the colour texture has id 0, or the
    // surface has no area. The last check also keeps the size division below safe from zero.
    if (!performance_.stars || stars_.list.empty() || colour.id() == 0 || surface_width_ == 0 || surface_height_ == 0)
        return;
    // With the off-screen image the shader reads the real clouds, so the factor is 1. Otherwise
    // the constant colour is scaled by the sum of each layer's attenuation at `star::min_side` of
    // the view.
    float k = 1.0f;
    if (!framebuffer_) {
        const float m = star::min_side(view_size);
        k = 0.0f;
        for (const auto& l : layers_) k += clouds::attenuation(l.depth, m);
    }
    stars_.instances(view_size, star_scratch_);
    gl::expect(star_instances_.write(star_scratch_), "star instances");
    params.blending = gl::additive_blending;
    // Star texture size in clip units, where the surface spans 2. Example: a 32-pixel texture on a
    // 1280-wide surface gives 0.05.
    const glm::vec2 size{2.0f * static_cast<float>(star_texture_.width()) / static_cast<float>(surface_width_),
                         2.0f * static_cast<float>(star_texture_.height()) / static_cast<float>(surface_height_)};
    gl::expect(gl::draw(frame, stars_program_, params,
                        {star_quad_.per_vertex(QUAD_ATTRIBUTES),
                         star_instances_.per_instance(stars::Instance::attributes)},
                        gl::Draw{gl::Primitive::TriangleStrip, 4, nullptr,
                                 static_cast<std::uint32_t>(star_scratch_.size())},
                        {{"u_colour_offset", star_colour_offset_},
                         {"u_colour_brightness", k * star_colour_brightness_},
                         {"u_intensity", star_intensity_},
                         {"u_cloud_fb", gl::TextureUnit{&colour, nullptr}},
                         {"u_texture", gl::TextureUnit{&star_texture_, &star_sampler_}},
                         {"u_size", size}}),
               "star draw");
}

}  // namespace skarvelons::client::match::view::decorations::sky
