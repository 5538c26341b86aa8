/*
 * Tests the sky settings: evaluating Bezier curves, sampling gradients with their two powers, the
 * colour table and star count of a sky description, the five built-in presets, the cloud layer cap
 * and which sky a graphics setting picks. The helpers turn plain vectors of points into the
 * non-empty point lists and Bezier gradients the settings types hold, so each test can state its
 * curves as literals.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "client/settings/graphics.hpp"

namespace {
using namespace skarvelons::client::settings;
using sky::Bezier;
using sky::Vec3;
using Points = skarvelons::utils::NonEmpty<Vec3>;

// Dereferences the result of from_vector without a check, so every caller here passes at least one
// point.
Points points(std::vector<Vec3> v) { return *Points::from_vector(std::move(v)); }

sky::Gradient gradient(float pre, std::vector<Vec3> v, float post) {
    return sky::gradient::Bezier{Bezier{pre, points(std::move(v)), post}};
}

// Compares each component within an absolute tolerance, since repeated blending leaves float
// rounding that exact equality would trip over.
void expect_near(const Vec3& a, const Vec3& b, float tolerance = 1e-6f) {
    EXPECT_NEAR(a.x, b.x, tolerance);
    EXPECT_NEAR(a.y, b.y, tolerance);
    EXPECT_NEAR(a.z, b.z, tolerance);
}

TEST(Bezier, DeCasteljau) {
    const auto three = points({{0, 0, 0}, {1, 0, 0}, {1, 1, 0}});
    // Worked case: at t = 0.5 the first blend gives (0.5,0,0) and (1,0.5,0), and blending those
    // gives (0.75,0.25,0).
    EXPECT_EQ(Bezier::bezier(three, 0.5f), (Vec3{0.75f, 0.25f, 0.0f}));
    // Endpoints: the first point exactly, the last within rounding, for any
    // number of points.
    std::vector<Vec3> v;
    for (int n = 1; n <= 9; ++n) {
        // Each n appends a different point, with z cycling through 1, 2, 0, so every curve in the
        // loop has a new shape.
        v.push_back(Vec3{0.1f * static_cast<float>(n), 1.0f / static_cast<float>(n), static_cast<float>(n % 3)});
        const auto p = points(v);
        EXPECT_EQ(Bezier::bezier(p, 0.0f), v.front()) << n;
        expect_near(Bezier::bezier(p, 1.0f), v.back());
    }
    // One point: constant; two: a straight blend; t is not clamped.
    EXPECT_EQ(Bezier::bezier(points({{0.2f, 0.4f, 0.6f}}), 7.0f), (Vec3{0.2f, 0.4f, 0.6f}));
    EXPECT_EQ(Bezier::bezier(points({{0, 0, 0}, {1, 2, 4}}), 0.25f), (Vec3{0.25f, 0.5f, 1.0f}));
    EXPECT_EQ(Bezier::bezier(points({{0, 0, 0}, {1, 2, 4}}), 2.0f), (Vec3{2.0f, 4.0f, 8.0f}));
    // Cubic against the Bernstein form.
    const auto cubic = points({{0, 1, 0}, {1, 0, 0}, {0, 0, 1}, {1, 1, 1}});
    for (float t : {0.1f, 0.3f, 0.7f}) {
        const float u = 1 - t;
        // These are the cubic Bernstein weights; x is b1 + b3 because only the second and fourth
        // points have x = 1, and y and z follow the same way.
        const float b0 = u * u * u, b1 = 3 * u * u * t, b2 = 3 * u * t * t, b3 = t * t * t;
        expect_near(Bezier::bezier(cubic, t), Vec3{b1 + b3, b0 + b3, b2 + b3});
    }
}

// Sampling raises s to the pre power, evaluates the curve there and raises the colour to the post
// power. A single point ignores the pre power, while post 2 squares (0.2,0.4,0.6) to
// (0.04,0.16,0.36); a straight line with pre 2 yields s squared.
TEST(Gradient, SamplingAppliesBothPowers) {
    const auto single = gradient(3.0f, {{0.2f, 0.4f, 0.6f}}, 1.0f);
    const auto squared = gradient(0.5f, {{0.2f, 0.4f, 0.6f}}, 2.0f);
    const auto line = gradient(1.0f, {{0, 0, 0}, {1, 1, 1}}, 1.0f);
    const auto line_pre2 = gradient(2.0f, {{0, 0, 0}, {1, 1, 1}}, 1.0f);
    for (int i = 0; i <= 10; ++i) {
        const float s = static_cast<float>(i) / 10.0f;
        EXPECT_EQ(single.sample(s), (Vec3{0.2f, 0.4f, 0.6f}));
        expect_near(squared.sample(s), Vec3{0.04f, 0.16f, 0.36f});
        expect_near(line.sample(s), Vec3{s, s, s});
        expect_near(line_pre2.sample(s), Vec3{s * s, s * s, s * s});
    }
}

TEST(SkyConfig, ColourTableAndStarCount) {
    sky::SkyConfig c;
    c.gradients = {gradient(1, {{0, 0, 0}, {1, 1, 1}}, 1), gradient(1, {{1, 0, 0}}, 1)};
    c.cloud_brightness = 0.5f;
    const auto table = c.colour_table();
    // Two gradients give 512 entries, 256 each, all scaled by the cloud brightness. Entry 255 is s
    // = 1 times 0.5, entry 51 is s = 51/255 = 0.2 times 0.5 = 0.1, and entry 256 starts the second
    // gradient at (1,0,0) times 0.5.
    ASSERT_EQ(table.size(), 512u);
    EXPECT_EQ(table[0], (Vec3{0, 0, 0}));
    expect_near(table[255], Vec3{0.5f, 0.5f, 0.5f});
    expect_near(table[51], Vec3{0.1f, 0.1f, 0.1f});
    EXPECT_EQ(table[256], (Vec3{0.5f, 0, 0}));
    EXPECT_EQ(table[511], (Vec3{0.5f, 0, 0}));

    c.star_density = 600.0f;
    EXPECT_EQ(c.star_count(1000, 1000), 600u);
    // The density counts stars per million pixels: 1280 × 720 = 921600 pixels at 600 gives 552.96,
    // which becomes 553.
    EXPECT_EQ(c.star_count(1280, 720), 553u);  // 552.96
    EXPECT_EQ(c.star_count(0, 720), 0u);
    // A hand-edited density is clamped where stars are counted.
    c.star_density = 1e30f;
    EXPECT_EQ(c.star_count(1000, 1000), static_cast<std::uint64_t>(sky::MAX_STAR_DENSITY));
    c.star_density = -5.0f;
    EXPECT_EQ(c.star_count(1000, 1000), 0u);
    c.star_density = std::nanf("");
    EXPECT_EQ(c.star_count(1000, 1000), 0u);
}

struct PresetCase {
    SkyPreset preset;
    std::vector<Vec3> g0;
    float g0_pre, g0_post;
    std::vector<Vec3> g1;
    float g1_pre, g1_post;
    float cloud_brightness, star_density, star_intensity, star_colour_brightness, star_colour_offset;
};

std::vector<Vec3> points_of(const sky::Gradient& g) { return std::get<sky::gradient::Bezier>(g).curve.points.to_vector(); }
const Bezier& curve_of(const sky::Gradient& g) { return std::get<sky::gradient::Bezier>(g).curve; }

TEST(SkyPreset, TheFiveBuiltInSkies) {
    const std::vector<Vec3> fire{{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {1, 1, 0.375f}};
    // Every expected number is an exact binary fraction, so plain float equality holds for the
    // presets.
    const std::vector<PresetCase> cases{
        {SkyPreset::Night,
         {{0, 0, 0}, {0.125f, 0, 0.5f}, {0.375f, 0.125f, 0.75f}, {0.625f, 0.1875f, 1}},
         0.9375f, 1, {{0, 0, 0}, {0.375f, 0.125f, 1}}, 0.9375f, 1,
         0.109375f, 600, 1.5f, 0.5f, 0.625f},
        {SkyPreset::Galaxy,
         {{0, 0, 0}, {0.75f, 0.0625f, 0.375f}, {1, 0.125f, 0.5f}, {1, 0.25f, 1}},
         1, 1, {{0, 0, 0}, {0.375f, 0.0625f, 0.75f}, {0.5f, 0.125f, 1}, {1, 0.25f, 1}}, 1, 1,
         0.25f, 600, 1.5f, 0.5f, 0.5f},
        {SkyPreset::Fire, fire, 1.5f, 1, fire, 1.25f, 1, 0.375f, 1500, 1.5f, 0.5f, 0.5f},
        {SkyPreset::Forest,
         {{0, 0, 0}, {0.0625f, 0.5f, 0.125f}, {0.125f, 0.75f, 0.25f}, {0.25f, 1, 0.5f}},
         1.125f, 1, {{0, 0, 0}, {0.125f, 0.5f, 0.0625f}, {0.25f, 0.75f, 0.125f}, {0.5f, 1, 0.25f}}, 1.125f, 1,
         0.25f, 600, 1.5f, 0.5f, 0.5f},
        {SkyPreset::Ocean,
         {{0, 0, 0.25f}, {0.0625f, 0.03125f, 0.5f}, {0.25f, 0.125f, 1}},
         1, 0.875f, {{0, 0, 0}, {0, 0.25f, 1}, {0, 1, 1}}, 1, 1,
         0.375f, 300, 2, 1, 0.5f},
    };
    for (const auto& c : cases) {
        const sky::SkyConfig s = to_config(c.preset);
        SCOPED_TRACE(static_cast<int>(c.preset));
        EXPECT_EQ(points_of(s.gradients[0]), c.g0);
        EXPECT_EQ(curve_of(s.gradients[0]).pre_power, c.g0_pre);
        EXPECT_EQ(curve_of(s.gradients[0]).post_power, c.g0_post);
        EXPECT_EQ(points_of(s.gradients[1]), c.g1);
        EXPECT_EQ(curve_of(s.gradients[1]).pre_power, c.g1_pre);
        EXPECT_EQ(curve_of(s.gradients[1]).post_power, c.g1_post);
        EXPECT_EQ(s.cloud_brightness, c.cloud_brightness);
        EXPECT_EQ(s.star_density, c.star_density);
        EXPECT_EQ(s.star_intensity, c.star_intensity);
        EXPECT_EQ(s.star_colour_brightness, c.star_colour_brightness);
        EXPECT_EQ(s.star_colour_offset, c.star_colour_offset);
    }
    // Each call builds an independent description.
    auto a = to_config(SkyPreset::Fire);
    // Changing the returned description must leave the next Fire preset at its four points.
    std::get<sky::gradient::Bezier>(a.gradients[0]).curve.points.push(Vec3{});
    EXPECT_EQ(points_of(to_config(SkyPreset::Fire).gradients[0]).size(), 4u);
}

TEST(SkyPerformance, CloudLayersAreCappedByTheTexture) {
    // The layer count is the smaller of the one asked for and the texture's layers, so even the
    // largest 64-bit value yields 8.
    EXPECT_EQ((SkyPerformance{0, true, true}.cloud_layers(8)), 0u);
    EXPECT_EQ((SkyPerformance{3, true, true}.cloud_layers(8)), 3u);
    EXPECT_EQ((SkyPerformance{18446744073709551615ull, true, true}.cloud_layers(8)), 8u);
}

TEST(Graphics, ChosenSky) {
    Graphics g = default_graphics();
    // Default graphics pick the Night preset; a Custom choice returns the custom_sky field as it
    // stands.
    EXPECT_EQ(g.chosen_sky(), to_config(SkyPreset::Night));
    g.sky = sky_choice::Preset{SkyPreset::Ocean};
    EXPECT_EQ(g.chosen_sky(), to_config(SkyPreset::Ocean));
    g.custom_sky.star_density = 7.0f;
    g.sky = sky_choice::Custom{};
    EXPECT_EQ(g.chosen_sky(), g.custom_sky);
}

}  // namespace
