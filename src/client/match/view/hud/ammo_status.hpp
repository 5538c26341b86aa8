#pragma once
// The followed ship's ammunition: an image at the bottom centre of the
// window, above the health bar, with the count in its bottom-right corner
// (the count is shown by the HUD's GUI pass).

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>

#include "client/platform/gl/gl.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::hud::ammo_status {

using world::Vec2;

// Below 10000 the count itself; the largest count (endless ammunition) "∞";
// else two significant digits, truncated, and a decimal exponent ("12e4").
std::string text(std::uint32_t count);

// The image's rectangle in GUI points (top-left corner and size): half the
// texture's pixel size, centred, its bottom edge 45 points above the
// window's bottom.
struct Rect {
    Vec2 min;
    Vec2 size;
};
Rect image_rect(Vec2 screen, Vec2 texture_pixels);

struct Vertex {
    float pos[2];
    float tex_coords[2];
};
static_assert(sizeof(Vertex) == 16);

// The image's four vertices in strip order (bottom-left, bottom-right,
// top-left, top-right) in clip space.
std::array<Vertex, 4> vertices(Vec2 screen, Vec2 texture_pixels);

class AmmoStatus {
public:
    // Reads "shaders/ammo_status.vsh" and ".fsh", then
    // "textures/ammo_status.png" (8-bit RGBA) under `data`.
    static std::expected<AmmoStatus, std::string> try_new(const std::filesystem::path& data);

    // The text of the current frame (empty before the first draw).
    std::string text;

    Vec2 texture_pixels() const;
    // Sets the text from `count` and draws the image for a screen of
    // `screen` points.
    std::expected<void, std::string> render(const platform::Frame& frame, const platform::gl::DrawParams& params,
                                            Vec2 screen, std::uint32_t count);

private:
    platform::gl::Program program_;
    platform::gl::VertexBuffer<Vertex> vertices_;
    platform::gl::Texture texture_;
    platform::gl::Sampler sampler_;
};

}  // namespace skarvelons::client::match::view::hud::ammo_status
