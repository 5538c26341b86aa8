/*
 * Places and dims the parallax cloud layers: update shifts each layer's texture offset by the
 * camera's movement, and instances turns the layers into per-instance draw data.
 */
#include "client/match/view/decorations/clouds.hpp"

#include <cmath>

#include "client/match/view/decorations/star.hpp"

namespace skarvelons::client::match::view::decorations::clouds {

float layer_depth(std::uint32_t i) { return 24.0f * std::pow(2.5f, static_cast<float>(i)); }

// With depth 24 and m 176, d is 200 and the factor is 1 / (1 + 2) = 1/3.
float attenuation(float depth, float m) {
    const float d = depth + m;
    return 1.0f / (1.0f + 0.00005f * d * d);
}

void update(std::span<CloudLayer> layers, Vec2 displacement, Vec2 view_size) {
    const float m = star::min_side(view_size);
    for (auto& l : layers) {
        l.scale = 0.125f * view_size / m;
        // Per axis this reduces to 0.125 * displacement / (depth + m), so both axes shift alike
        // and deeper layers shift less.
        l.offset += displacement * m / ((l.depth + m) * view_size) * l.scale;
    }
}

void instances(std::span<const CloudLayer> layers, std::size_t n, Vec2 view_size, std::vector<Instance>& out) {
    out.clear();
    const float m = star::min_side(view_size);
    for (std::size_t i = 0; i < n && i < layers.size(); ++i)
        out.push_back({layers[i].offset, layers[i].scale, static_cast<std::uint32_t>(i),
                       attenuation(layers[i].depth, m)});
}

}  // namespace skarvelons::client::match::view::decorations::clouds
