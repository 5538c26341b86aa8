/*
 * Helpers for turning colours into readable text colours: `readable` raises dark colours to at
 * least half luminance, and `light` moves them half-way to white.
 */
#include "client/match/view/hud/colours.hpp"

#include <algorithm>
#include <array>
#include <cstdint>

namespace skarvelons::client::match::view::hud::colours {

namespace {

std::uint8_t to_byte(float channel) {
    // Truncates rather than rounds after clamping to 0..255.
    return static_cast<std::uint8_t>(std::clamp(channel * 255.0f, 0.0f, 255.0f));
}

}  // namespace

Rgba readable(Rgba c) {
    std::array<float, 3> ch{c.r / 255.0f, c.g / 255.0f, c.b / 255.0f};
    float l = 0.299f * ch[0] + 0.587f * ch[1] + 0.114f * ch[2];
    // Colours already at half luminance or more are only made opaque.
    if (l >= 0.5f) return Rgba{c.r, c.g, c.b, 255};
    if (l > 0.0f) {
        const float gain = 0.5f / l;
        for (float& x : ch) x *= gain;
        const float largest = std::max({ch[0], ch[1], ch[2]});
        // Scaling overflowed a channel. For example, pure blue has l = 0.114, so blue scales to
        // about 4.39; it is scaled back to 1, keeping l at 0.114. The mix below then uses t ≈
        // 0.436, giving about (111, 111, 255).
        if (largest > 1.0f) {
            for (float& x : ch) x /= largest;
            l = 0.5f / largest;
        } else {
            l = 0.5f;
        }
    }
    // Black mixes half-way (l = 0 gives t = 0.5).
    const float t = (0.5f - l) / (1.0f - l);
    for (float& x : ch) x += t * (1.0f - x);
    return Rgba{to_byte(ch[0]), to_byte(ch[1]), to_byte(ch[2]), 255};
}

Rgba readable(world::colour::Colour c) { return readable(rgba(c)); }

Rgba light(Rgba c) {
    // Maps 0..255 onto 128..255.
    auto half = [](std::uint8_t x) { return static_cast<std::uint8_t>(128 + x / 2); };
    return Rgba{half(c.r), half(c.g), half(c.b), 255};
}

}  // namespace skarvelons::client::match::view::hud::colours
