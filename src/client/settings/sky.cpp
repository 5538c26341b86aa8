/*
 * Evaluates a sky's colour gradients as Bezier curves shaped by two powers. It samples both
 * gradients into one brightness-scaled colour table and turns the star density and window size
 * into a star count.
 */
#include "client/settings/sky.hpp"

#include <algorithm>
#include <cmath>

namespace skarvelons::client::settings::sky {

// De Casteljau evaluation: each pass replaces the live prefix with interpolations of neighbouring
// points and shrinks it by one, until a single point is left. n points take n−1 passes, and a
// single point is returned unchanged. For example, (0,0,0) and (1,0,0) at t = 0.25 give
// (0.25,0,0).
Vec3 Bezier::bezier(const utils::NonEmpty<Vec3>& points, float t) {
    std::vector<Vec3> level = points.to_vector();
    const auto lerp = [t](float a, float b) { return (b - a) * t + a; };
    for (std::size_t n = level.size(); n > 1; --n) {
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const Vec3 a = level[i];
            const Vec3 b = level[i + 1];
            level[i] = Vec3{lerp(a.x, b.x), lerp(a.y, b.y), lerp(a.z, b.z)};
        }
    }
    return level[0];
}

Vec3 Gradient::sample(float s) const {
    const auto& curve = std::get<gradient::Bezier>(*this).curve;
    // s is raised to pre_power before the curve, so pre_power 2 with s = 0.5 samples the curve at
    // t = 0.25. Each channel of the result is then raised to post_power.
    const Vec3 p = Bezier::bezier(curve.points, std::pow(s, curve.pre_power));
    return Vec3{std::pow(p.x, curve.post_power), std::pow(p.y, curve.post_power), std::pow(p.z, curve.post_power)};
}

// The table holds one gradient after another, GRADIENT_SAMPLES entries each, sampled at evenly
// spaced s from 0 to 1 inclusive.
std::vector<Vec3> SkyConfig::colour_table() const {
    std::vector<Vec3> out;
    out.reserve(GRADIENT_SAMPLES * gradients.size());
    for (const auto& g : gradients) {
        for (std::size_t i = 0; i < GRADIENT_SAMPLES; ++i) {
            const float s = static_cast<float>(i) / static_cast<float>(GRADIENT_SAMPLES - 1);
            const Vec3 c = g.sample(s);
            out.push_back(Vec3{c.x * cloud_brightness, c.y * cloud_brightness, c.z * cloud_brightness});
        }
    }
    return out;
}

std::uint64_t SkyConfig::star_count(std::uint32_t width, std::uint32_t height) const {
    // A NaN density counts as zero, and any other value is clamped to the range 0 to
    // MAX_STAR_DENSITY.
    const double density = std::isnan(star_density) ? 0.0 : std::clamp(static_cast<double>(star_density), 0.0,
                                                                         static_cast<double>(MAX_STAR_DENSITY));
    const double pixels = static_cast<double>(width) * static_cast<double>(height);
    // Density is stars per million pixels, so 1920×1080 at 600 gives 2,073,600 × 0.0006 = 1244.16,
    // which rounds to 1244 stars.
    return static_cast<std::uint64_t>(std::llround(pixels * (density / 1'000'000.0)));
}

}  // namespace skarvelons::client::settings::sky
