/*
 * Converts single channels and whole colours between 8-bit sRGB bytes, linear light, gamma-encoded
 * values and HSV along the sRGB transfer curve; the whole-colour helpers at the end compose the
 * channel ones.
 */
#include "client/menus/settings_screen/colour.hpp"

#include <algorithm>
#include <cmath>

namespace skarvelons::client::menus::settings_screen::colour {

std::uint8_t linear_to_byte(float l) {
    float b;
    // Zero and negatives fall here as well as NaN, since NaN fails every comparison.
    if (!(l > 0.0f)) return 0;  // NaN too
    if (l <= 0.0031308f) {
        // The sRGB factors appear scaled by 255 (12.92, 1.055 and 0.055 become 3294.6, 269.025 and
        // 14.025); floor(x + 0.5) rounds to nearest.
        b = std::floor(3294.6f * l + 0.5f);
    } else if (l <= 1.0f) {
        // Linear 0.5 gives 0.749 × 269.025 − 14.025 + 0.5 ≈ 188.03, so byte 188; linear 1 gives
        // 255.
        b = std::floor(269.025f * std::pow(l, 1.0f / 2.4f) - 14.025f + 0.5f);
    } else {
        return 255;
    }
    return static_cast<std::uint8_t>(std::clamp(b, 0.0f, 255.0f));
}

float byte_to_linear(std::uint8_t byte) {
    const float c = byte;
    // Bytes 0 to 10 lie on the straight segment: the linear threshold 0.0031308 sits at byte 10.3.
    if (byte <= 10) return c / 3294.6f;
    return std::pow((c + 14.025f) / 269.025f, 2.4f);
}

float linear_to_gamma(float l) {
    if (l < 0.0f) return -linear_to_gamma(-l);
    if (l <= 0.0031308f) return 12.92f * l;
    return 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

float gamma_to_linear(float g) {
    if (g < 0.0f) return -gamma_to_linear(-g);
    if (g <= 0.04045f) return g / 12.92f;
    return std::pow((g + 0.055f) / 1.055f, 2.4f);
}

float wrap_hue(float h) {
    if (!std::isfinite(h)) return 0.0f;
    float f = h - std::floor(h);
    f = f + 1.0f;
    f = f - std::floor(f);
    // -tiny + 1 rounds to 1 in floats.
    return f >= 1.0f ? 0.0f : f;
}

Rgb hsv_to_rgb(float h, float s, float v) {
    const float hh = wrap_hue(h);
    const float sector = std::floor(6.0f * hh);
    const int i = static_cast<int>(sector) % 6;
    // For hue 0.25, 6h = 1.5 gives sector 1 and f = 0.5, so the result is (q, v, p) with q = v(1 −
    // 0.5s).
    const float f = 6.0f * hh - sector;
    // A NaN saturation counts as 0, giving grey at v; v itself is not clamped.
    const float sc = std::clamp(std::isnan(s) ? 0.0f : s, 0.0f, 1.0f);
    const float p = v * (1.0f - sc);
    const float q = v * (1.0f - f * sc);
    const float t = v * (1.0f - (1.0f - f) * sc);
    switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
    }
}

Hsva rgb_to_hsv(Rgb c) {
    const float max = std::max({c.r, c.g, c.b});
    const float min = std::min({c.r, c.g, c.b});
    float h = 0.0f;
    if (max != min) {
        // Hue is in turns: a sixth of d spans a sixth of a turn, and red-max hues below zero are
        // wrapped; pure green (0, 1, 0) gives 1/3.
        const float d = 6.0f * (max - min);
        if (max == c.r) {
            h = (c.g - c.b) / d;
        } else if (max == c.g) {
            h = (c.b - c.r) / d + 1.0f / 3.0f;
        } else {
            h = (c.r - c.g) / d + 2.0f / 3.0f;
        }
        h = wrap_hue(h);
    }
    const float s = max == 0.0f ? 0.0f : 1.0f - min / max;
    return Hsva{h, s, max, 1.0f};
}

Rgb linear_from_bytes(Bytes b) { return {byte_to_linear(b[0]), byte_to_linear(b[1]), byte_to_linear(b[2])}; }

Bytes bytes_from_linear(Rgb c) { return {linear_to_byte(c.r), linear_to_byte(c.g), linear_to_byte(c.b)}; }

Hsva hsv_from_bytes(Bytes bytes) { return rgb_to_hsv(linear_from_bytes(bytes)); }

Bytes bytes_from_hsv(const Hsva& c) { return bytes_from_linear(hsv_to_rgb(c.h, c.s, c.v)); }

Bytes bytes_from_point(float r, float g, float b) {
    auto one = [](float x) {
        if (std::isnan(x)) return std::uint8_t{0};
        // Truncates rather than rounds: 0.999 gives 254.7, stored as 254; NaN gives 0.
        return static_cast<std::uint8_t>(std::clamp(x * 255.0f, 0.0f, 255.0f));
    };
    return {one(r), one(g), one(b)};
}

std::array<float, 3> point_from_bytes(Bytes b) { return {b[0] / 255.0f, b[1] / 255.0f, b[2] / 255.0f}; }

}  // namespace skarvelons::client::menus::settings_screen::colour
