#pragma once
// The background of the match: cloud layers coloured through the sky's two
// gradients, seen with parallax, and sprite stars in front of them that
// take their colour from the clouds behind. The first drawing of a frame;
// it also clears the frame.

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "client/match/view/decorations/clouds.hpp"
#include "client/match/view/decorations/random.hpp"
#include "client/match/view/decorations/stars.hpp"
#include "client/platform/gl/gl.hpp"
#include "client/settings/graphics.hpp"
#include "client/settings/sky.hpp"

namespace skarvelons::client::match::view::decorations::sky {

namespace gl = platform::gl;
using world::Vec2;

// The texel values of the constant cloud colour that stands in for the
// cloud image when it is not drawn off-screen: per channel,
// trunc(clamp(4 * mean_cloud * mean of the channel over the table * 255)).
std::array<std::uint8_t, 3> constant_cloud_colour(float mean_cloud, std::span<const settings::sky::Vec3> table);

class Sky {
public:
    // Reads the shaders cloud_fb, clouds, stars, "textures/clouds.png",
    // "textures/stars.png" and "textures/star_radii" under `data`; the
    // error names the file.
    static std::expected<Sky, std::string> try_create(const std::filesystem::path& data);

    // At match start: the sky's colours and star values, the quality
    // switches, the window's inner size in pixels and the view size.
    void apply_settings(const settings::sky::SkyConfig& sky, const settings::SkyPerformance& performance,
                        Vec2 window, Vec2 view_size, Rng& rng);
    void set_surface_size(std::uint32_t width, std::uint32_t height);

    void update_clouds(Vec2 displacement, Vec2 view_size);
    void update_stars(float dt, Vec2 displacement, Vec2 view_size, Vec2 window, Rng& rng);

    // Clears the frame's stencil (and its colour unless the clouds come
    // from the off-screen image) and draws clouds and stars. Leaves
    // `params` with normal alpha blending.
    void render(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size);

    const stars::Stars& stars() const { return stars_; }
    const std::vector<clouds::CloudLayer>& cloud_layers() const { return layers_; }
    float mean_cloud_value() const { return mean_cloud_value_; }
    bool has_framebuffer() const { return framebuffer_.has_value(); }
    // The texture the stars take their colour from.
    const gl::Texture& cloud_colour_texture() const {
        return framebuffer_ ? framebuffer_->texture() : constant_colour_;
    }
    float star_colour_brightness() const { return star_colour_brightness_; }

private:
    Sky() = default;

    // The phases of `render`, in the order they run; `cloud_count` is the
    // number of cloud layers drawn.
    void fit_framebuffer();
    void draw_clouds_offscreen(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size,
                               std::size_t cloud_count);
    void cover_frame(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size, std::size_t cloud_count,
                     bool offscreen);
    void draw_stars(const gl::Frame& frame, gl::DrawParams& params, Vec2 view_size);
    void draw_clouds(const gl::Frame& target, gl::DrawParams& params, Vec2 view_size, std::size_t cloud_count);

    gl::VertexBuffer<Vec2> star_quad_;
    gl::VertexBuffer<stars::Instance> star_instances_;
    gl::Program stars_program_;
    gl::Texture star_texture_;
    stars::Stars stars_;
    float star_intensity_ = 0;
    float star_colour_brightness_ = 0;  // normalised by the cloud brightness
    float star_colour_offset_ = 0;

    gl::VertexBuffer<Vec2> cloud_quad_;
    gl::VertexBuffer<clouds::Instance> cloud_instances_;
    gl::Texture gradient_;
    gl::Program clouds_program_;
    gl::Texture cloud_texture_;
    std::vector<clouds::CloudLayer> layers_;

    gl::VertexBuffer<Vec2> compositing_quad_;
    gl::Program cloud_fb_program_;
    settings::SkyPerformance performance_;
    std::uint32_t surface_width_ = 0, surface_height_ = 0;
    std::optional<gl::Framebuffer> framebuffer_;
    // Empty until the framebuffer setting is off at a match start.
    gl::Texture constant_colour_;
    float mean_cloud_value_ = 0;

    gl::Sampler cloud_sampler_;
    gl::Sampler star_sampler_;
    std::vector<clouds::Instance> cloud_scratch_;
    std::vector<stars::Instance> star_scratch_;
};

}  // namespace skarvelons::client::match::view::decorations::sky
