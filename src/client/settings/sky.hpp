#pragma once
// A sky description: two colour gradients for the clouds and the star
// values. A gradient is a Bézier curve through colour points, sampled at a
// position s in [0, 1] as: t = s^pre_power, p = the curve at t, colour =
// each component of p raised to post_power.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "utils/non_empty.hpp"

namespace skarvelons::client::settings::sky {

// A colour point (red, green, blue), nominally 0 to 1 each.
struct Vec3 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;

    friend constexpr bool operator==(const Vec3&, const Vec3&) = default;

    static constexpr std::string_view type_name = "Vec3";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        utils::fields::required("x", &Vec3::x),
        utils::fields::required("y", &Vec3::y),
        utils::fields::required("z", &Vec3::z),
    };
};

struct Bezier {
    float pre_power = 1.0f;
    // The control points, first point first; a curve of degree size - 1.
    utils::NonEmpty<Vec3> points;
    float post_power = 1.0f;

    // The curve through `points` at t (de Casteljau); t is not clamped.
    static Vec3 bezier(const utils::NonEmpty<Vec3>& points, float t);

    friend bool operator==(const Bezier&, const Bezier&) = default;

    static constexpr std::string_view type_name = "Bezier";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pre_power", &Bezier::pre_power),
        utils::fields::required("points", &Bezier::points),
        utils::fields::required("post_power", &Bezier::post_power),
    };
};

namespace gradient {

struct Bezier {
    sky::Bezier curve;

    friend bool operator==(const Bezier&, const Bezier&) = default;

    static constexpr std::string_view variant_name = "Bezier";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Bezier::curve)};
};

}  // namespace gradient

struct Gradient : std::variant<gradient::Bezier> {
    using variant::variant;
    Gradient() = default;

    // The colour at position s.
    Vec3 sample(float s) const;

    friend bool operator==(const Gradient& a, const Gradient& b) {
        return static_cast<const variant&>(a) == static_cast<const variant&>(b);
    }
};

// Stars per million pixels are clamped to this where stars are counted, so
// that a hand-edited file cannot make the match allocate without bound.
inline constexpr float MAX_STAR_DENSITY = 20'000.0f;
// Colours sampled from each gradient.
inline constexpr std::size_t GRADIENT_SAMPLES = 256;

struct SkyConfig {
    // Sampled one after the other into one colour table.
    std::array<Gradient, 2> gradients{Gradient(gradient::Bezier{}), Gradient(gradient::Bezier{})};
    float cloud_brightness = 0.25f;
    float star_density = 600.0f;
    float star_intensity = 1.5f;
    float star_colour_brightness = 0.5f;
    float star_colour_offset = 0.5f;

    // 512 colours: each gradient sampled at i / 255 for i = 0 to 255, times
    // cloud_brightness, gradient 0 first.
    std::vector<Vec3> colour_table() const;
    // Stars for a window of this size: the pixel count times the density
    // (clamped to 0 to MAX_STAR_DENSITY, NaN counting as 0) per million
    // pixels, rounded to the nearest whole number.
    std::uint64_t star_count(std::uint32_t width, std::uint32_t height) const;

    friend bool operator==(const SkyConfig&, const SkyConfig&) = default;

    static constexpr std::string_view type_name = "SkyConfig";
    static constexpr auto fields = std::tuple{
        utils::fields::required("gradients", &SkyConfig::gradients),
        utils::fields::required("cloud_brightness", &SkyConfig::cloud_brightness),
        utils::fields::required("star_density", &SkyConfig::star_density),
        utils::fields::required("star_intensity", &SkyConfig::star_intensity),
        utils::fields::required("star_colour_brightness", &SkyConfig::star_colour_brightness),
        utils::fields::required("star_colour_offset", &SkyConfig::star_colour_offset),
    };
};

}  // namespace skarvelons::client::settings::sky

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::client::settings::sky::Gradient> {
    static constexpr std::string_view type_name = "Gradient";
};
