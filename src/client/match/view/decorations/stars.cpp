/*
 * Advances the star field by a frame and turns it into draw instances. A star's screen place is
 * its normalised position n = pos·m / (view·(m + depth)), visible within ±0.5 on each axis.
 * `update` keeps n fixed when the view size changes, moves stars by the camera and their own
 * velocity, wraps or replaces those that leave, then grows or shrinks the list to `target_count`.
 * `instances` turns each star into a position in normalised device coordinates and an alpha.
 * `update` needs `previous_view_size` to hold the view size of the frame before.
 */
#include "client/match/view/decorations/stars.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "client/settings/sky.hpp"

namespace skarvelons::client::match::view::decorations::stars {

namespace {

std::uint64_t saturating_u32(float v) {
    // The negated test also sends NaN to 0, along with negatives and zero.
    if (!(v > 0.0f)) return 0;
    // Sizes of 2^32 − 1 or more saturate, so the product below stays under 2^64.
    if (v >= 4294967295.0f) return 4294967295u;
    return static_cast<std::uint64_t>(v);
}

// Always in [0, 1), for negative values too, so wrapping works on both sides.
float frac(float v) { return v - std::floor(v); }
float sign(float v) { return v > 0.0f ? 1.0f : v < 0.0f ? -1.0f : 0.0f; }

}  // namespace

std::uint64_t target_count(float density, Vec2 window) {
    // Clamp would pass NaN through, so NaN is taken as no stars.
    const double d = std::isnan(density) ? 0.0
                                         : std::clamp(static_cast<double>(density), 0.0,
                                                      static_cast<double>(settings::sky::MAX_STAR_DENSITY));
    // 64-bit: the product of two window sides does not wrap.
    const double pixels = static_cast<double>(saturating_u32(window.x) * saturating_u32(window.y));
    // For example, 1920 × 1080 at density 100 gives 2073600 · 0.0001 = 207.36, rounded to 207
    // stars.
    return static_cast<std::uint64_t>(std::llround(pixels * (d / 1'000'000.0)));
}

std::pair<std::uint32_t, Vec2> Stars::get_layer(Vec2 surface, Rng& rng) const {
    // With no star layers loaded, every star gets layer 0 and a zero radius.
    if (radii.empty()) return {0, {}};
    const auto layer = static_cast<std::uint32_t>(rng.next_u32() % radii.size());
    const auto& r = radii[layer];
    // No surface yet: radii of nothing.
    const Vec2 radius{surface.x > 0.0f ? r[0] / surface.x : 0.0f, surface.y > 0.0f ? r[1] / surface.y : 0.0f};
    return {layer, radius};
}

void Stars::update(float dt, Vec2 displacement, Vec2 view_size, Vec2 window, Vec2 surface, Rng& rng) {
    const float m = star::min_side(view_size);
    const bool resized = view_size != previous_view_size;
    const float m0 = star::min_side(previous_view_size);
    // A zero or negative `dt` gives no camera velocity, which keeps the division from producing
    // infinities.
    const Vec2 camera_vel = dt > 0.0f ? displacement / dt : Vec2{};
    const auto radius_of = [&](std::uint32_t layer) {
        if (layer >= radii.size()) return Vec2{};
        return Vec2{surface.x > 0.0f ? radii[layer][0] / surface.x : 0.0f,
                    surface.y > 0.0f ? radii[layer][1] / surface.y : 0.0f};
    };
    const auto replace = [&](Star& s, bool keep_depth) {
        auto [layer, radius] = get_layer(surface, rng);
        s = Star::reset(keep_depth, layer, view_size, 0.0f, s.depth, radius, rng);
    };

    for (auto& s : list) {
        if (resized) {
            // Same place on screen after the view changed.
            s.pos = s.pos * m0 / ((m0 + s.depth) * previous_view_size) * (m + s.depth) * view_size / m;
        }
        s.pos = s.pos - displacement + Vec2{s.vel[0], s.vel[1]} * dt;
        s.depth += s.vel[2] * dt;
        s.age += dt;
        // Written as a negation so that a NaN depth is also replaced; a star that leaves either
        // depth limit gets a fresh random depth.
        if (!(s.depth >= 0.0f && s.depth <= star::MAX_DEPTH)) {
            replace(s, false);
            continue;
        }
        const Vec2 r = radius_of(s.layer);
        bool replaced = false;
        for (int axis = 0; axis < 2 && !replaced; ++axis) {
            float& p = axis == 0 ? s.pos.x : s.pos.y;
            const float view = axis == 0 ? view_size.x : view_size.y;
            const float rad = axis == 0 ? r.x : r.y;
            const float cam = axis == 0 ? camera_vel.x : camera_vel.y;
            // n is the star's place as a fraction of the view on this axis, with ±0.5 at the
            // edges.
            const float n = p * m / (view * (s.depth + m));
            if (!(std::fabs(n) > rad + 0.5f)) continue;
            // It moves to the opposite side, past the edge by the layer's radius. For example, n =
            // 0.7 with rad = 0.1 gives frac(1.2) − 0.5 − 0.2 = −0.5.
            const float wrapped = frac(n + 0.5f) - 0.5f - sign(n) * 2.0f * rad;
            p = wrapped * view * (s.depth + m) / m;
            // Still moving outwards on screen: a new star at the same depth.
            if (((s.vel[static_cast<std::size_t>(axis)] - cam) * (m + s.depth) - s.vel[2] * p) * p >= 0.0f) {
                replace(s, true);
                replaced = true;
            }
        }
    }

    previous_view_size = view_size;
    const auto target = target_count(density, window);
    if (list.size() > target) {
        // Shrinking drops the tail of the list, which `instances` has already faded out.
        list.resize(static_cast<std::size_t>(target));
    } else if (list.size() < target) {
        list.reserve(static_cast<std::size_t>(target));
        while (list.size() < target) {
            auto [layer, radius] = get_layer(surface, rng);
            // An infinite age makes the fade-in full at once, so stars added to reach the count
            // show at full strength.
            list.push_back(Star::reset(false, layer, view_size, std::numeric_limits<float>::infinity(), 0.0f, radius,
                                       rng));
        }
    }
}

void Stars::instances(Vec2 view_size, std::vector<Instance>& out) const {
    out.clear();
    out.reserve(list.size());
    const float m = star::min_side(view_size);
    const auto count = static_cast<float>(list.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const Star& s = list[i];
        // The last third of the list fades out, so stars cut by a shrinking count vanish
        // gradually. For example, with 300 stars, star 250 gets 3·(1 − 250/300) = 0.5.
        const float fade_end = std::min(3.0f * (1.0f - static_cast<float>(i) / count), 1.0f);
        const float fade_in = std::min(s.age / 4.0f, 1.0f);
        // Fades stars linearly to zero within 4 units of either depth limit, so replacements at
        // the limits do not pop.
        const float e = s.depth < 4.0f ? s.depth / 4.0f : s.depth > 396.0f ? (star::MAX_DEPTH - s.depth) / 4.0f : 1.0f;
        const float dm = s.depth + m;
        // Dimmer with distance: at dm = 200 the divisor is 1 + 0.00005·40000 = 3.
        const float alpha = fade_end * fade_in * s.brightness / (1.0f + 0.00005f * dm * dm) * e;
        // Doubles n so that the view's ±0.5 maps onto ±1 in normalised device coordinates.
        out.push_back(Instance{{2.0f * s.pos.x * m / (view_size.x * dm), 2.0f * s.pos.y * m / (view_size.y * dm)},
                               alpha,
                               s.layer});
    }
}

}  // namespace skarvelons::client::match::view::decorations::stars
