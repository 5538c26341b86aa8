#pragma once
// Colour arithmetic of the settings' colour pickers: 8-bit sRGB channels,
// linear light, gamma-encoded values and HSV. The pickers hold their colour
// as HSV of linear-light RGB; the window edits the value gamma-encoded, so
// that the value slider moves evenly to the eye.

#include <array>
#include <cstdint>

namespace skarvelons::client::menus::settings_screen::colour {

using Bytes = std::array<std::uint8_t, 3>;

struct Rgb {
    float r = 0.0f, g = 0.0f, b = 0.0f;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// Hue in turns (wrapped where used), saturation 0..1, value, alpha.
struct Hsva {
    float h = 0.0f, s = 0.0f, v = 0.0f, a = 1.0f;
    friend bool operator==(const Hsva&, const Hsva&) = default;
};

// The sRGB transfer function, per channel. Out-of-range inputs clamp (bytes)
// or extend symmetrically (gamma values), never fail.
std::uint8_t linear_to_byte(float linear);
float byte_to_linear(std::uint8_t byte);
float linear_to_gamma(float linear);
float gamma_to_linear(float gamma);

// The hue wrapped into [0, 1).
float wrap_hue(float h);

Rgb hsv_to_rgb(float h, float s, float v);
Hsva rgb_to_hsv(Rgb rgb);  // alpha 1

// Bytes to HSV of their linear light, alpha 1; and back.
Hsva hsv_from_bytes(Bytes bytes);
Bytes bytes_from_hsv(const Hsva& hsv);
Bytes bytes_from_linear(Rgb rgb);
Rgb linear_from_bytes(Bytes bytes);

// A gradient point (three floats, nominally 0..1) as bytes: each component
// times 255, clamped and cut to a whole number; and back, each byte / 255.
Bytes bytes_from_point(float r, float g, float b);
std::array<float, 3> point_from_bytes(Bytes bytes);

}  // namespace skarvelons::client::menus::settings_screen::colour
