// The star field and the cloud layers without a window: star counts per
// megapixel, stars that keep their screen place when the view changes,
// wrapping and replacing at the edges, and cloud parallax.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "client/match/view/decorations/clouds.hpp"
#include "client/match/view/decorations/sky.hpp"
#include "client/match/view/decorations/stars.hpp"

namespace skarvelons {
namespace {

namespace deco = client::match::view::decorations;
namespace stars = deco::stars;
using world::Vec2;

constexpr float SF_INF = std::numeric_limits<float>::infinity();

TEST(DecorationStars, TargetCountIsPixelsTimesDensityPerMillion) {
    struct Case {
        float density;
        Vec2 window;
        std::uint64_t count;
    };
    for (const auto& c : std::vector<Case>{
             {600, {1920, 1080}, 1244},   // 1244.16
             {600, {1280, 720}, 553},     // 552.96
             {0, {1920, 1080}, 0},
             {-5, {1920, 1080}, 0},
             {std::nanf(""), {1920, 1080}, 0},
             {500, {1000, 1}, 1},         // 0.5 rounds away from zero
             {600, {-10, 720}, 0},
             {1e9f, {100, 100}, 200},     // clamped to 20000 per million
             {20000, {70000, 70000}, 98'000'000},  // no 32-bit wrap of the pixel count
         })
        EXPECT_EQ(stars::target_count(c.density, c.window), c.count) << c.density << " " << c.window.x;
}

stars::Stars sf_field(float density) {
    stars::Stars s;
    s.radii = {{2, 2}, {4, 6}};
    s.density = density;
    s.previous_view_size = {32, 18};
    return s;
}

TEST(DecorationStars, TheFirstFrameFillsTheCountFullyBrightAndAResizeChangesIt) {
    auto s = sf_field(600);
    auto rng = deco::Rng::seed_from_u64(1);
    s.update(0.016f, {}, {32, 18}, {1280, 720}, {1280, 720}, rng);
    ASSERT_EQ(s.list.size(), 553u);
    for (const auto& star : s.list) {
        EXPECT_EQ(star.age, SF_INF);
        EXPECT_GE(star.depth, 0.0f);
        EXPECT_LT(star.depth, 400.0f);
    }
    // Shrinking the window cuts from the end of the list.
    const auto first = s.list.front();
    s.update(0.0f, {}, {32, 18}, {640, 360}, {640, 360}, rng);
    EXPECT_EQ(s.list.size(), 138u);  // 138.24
    EXPECT_EQ(s.list.front().layer, first.layer);
    EXPECT_EQ(s.list.front().brightness, first.brightness);

    auto none = sf_field(0);
    none.update(0.016f, {}, {32, 18}, {1280, 720}, {1280, 720}, rng);
    EXPECT_TRUE(none.list.empty());
}

TEST(DecorationStars, ZoomingOrResizingKeepsEveryStarsScreenPlace) {
    auto s = sf_field(100);
    auto rng = deco::Rng::seed_from_u64(2);
    s.update(0.0f, {}, {32, 18}, {1280, 720}, {1280, 720}, rng);
    for (auto& star : s.list) star.vel = {0, 0, 0};
    std::vector<stars::Instance> before, after;
    s.instances({32, 18}, before);
    // Zoom out (view twice as large), then a portrait window.
    for (const Vec2 view : {Vec2{64, 36}, Vec2{18, 32}}) {
        s.update(0.0f, {}, view, {1280, 720}, {1280, 720}, rng);
        s.instances(view, after);
        ASSERT_EQ(after.size(), before.size());
        for (std::size_t i = 0; i < before.size(); ++i) {
            EXPECT_NEAR(after[i].i_pos.x, before[i].i_pos.x, 1e-4f) << i;
            EXPECT_NEAR(after[i].i_pos.y, before[i].i_pos.y, 1e-4f) << i;
        }
    }
}

TEST(DecorationStars, StarsLeavingTheViewWrapWhenComingBackAndAreReplacedOtherwise) {
    const Vec2 view{32, 18}, window{1280, 720};
    const float m = 18, depth = 100;
    auto field = [&] {
        auto s = sf_field(0);
        s.radii = {{64, 36}};  // 5% of the window each way
        s.density = 1e6f / (1280.0f * 720.0f);  // one star
        return s;
    };
    // Just beyond the left edge by more than its radius: x fraction -0.56.
    const float x = -0.56f * view.x * (depth + m) / m;
    {
        // Moving left: beyond the right edge that motion brings it back
        // into view, so it reappears there.
        auto s = field();
        s.list.push_back({{x, 0}, depth, {-0.2f, 0, 0}, 1, 10, 0});
        auto rng = deco::Rng::seed_from_u64(3);
        s.update(0.0f, {}, view, window, window, rng);
        ASSERT_EQ(s.list.size(), 1u);
        const float nx = s.list[0].pos.x * m / (view.x * (depth + m));
        EXPECT_NEAR(nx, 0.44f + 0.1f, 1e-4f);
        EXPECT_EQ(s.list[0].pos.y, 0.0f);
        EXPECT_EQ(s.list[0].age, 10.0f);
    }
    {
        // Moving right: beyond the right edge it would only leave again, so
        // it is replaced at a random place at the same depth, fading in
        // from age 0.
        auto s = field();
        s.list.push_back({{x, 0}, depth, {0.2f, 0, 0}, 1, 10, 0});
        auto rng = deco::Rng::seed_from_u64(3);
        s.update(0.0f, {}, view, window, window, rng);
        ASSERT_EQ(s.list.size(), 1u);
        EXPECT_EQ(s.list[0].depth, depth);
        EXPECT_EQ(s.list[0].age, 0.0f);
        const float nx = s.list[0].pos.x * m / (view.x * (depth + m));
        EXPECT_LE(std::abs(nx), 0.55f);
    }
    {
        // Drifting out of the depth range: a new random depth.
        auto s = field();
        s.list.push_back({{0, 0}, 399.9f, {0, 0, 1}, 1, 10, 0});
        auto rng = deco::Rng::seed_from_u64(4);
        s.update(0.5f, {}, view, window, window, rng);
        ASSERT_EQ(s.list.size(), 1u);
        EXPECT_EQ(s.list[0].age, 0.0f);
        EXPECT_NE(s.list[0].depth, 400.4f);
        EXPECT_LE(s.list[0].depth, 400.0f);
    }
}

TEST(DecorationStars, AlphaFadesAtTheListsEndWhenNewAndNearTheDepthLimits) {
    stars::Stars s;
    const Vec2 view{32, 18};
    // Four stars at the centre: full, young, near depth 0, last of the list.
    s.list = {{{0, 0}, 100, {}, 1, SF_INF, 0}, {{0, 0}, 100, {}, 1, 1, 0}, {{0, 0}, 2, {}, 1, SF_INF, 0},
              {{0, 0}, 100, {}, 1, SF_INF, 0}};
    std::vector<stars::Instance> out;
    s.instances(view, out);
    const float att100 = 1.0f / (1.0f + 0.00005f * 118 * 118);
    const float att2 = 1.0f / (1.0f + 0.00005f * 20 * 20);
    EXPECT_FLOAT_EQ(out[0].i_alpha, att100);
    EXPECT_FLOAT_EQ(out[1].i_alpha, 0.25f * att100);
    EXPECT_FLOAT_EQ(out[2].i_alpha, 0.5f * att2);
    EXPECT_FLOAT_EQ(out[3].i_alpha, 0.75f * att100);  // 3 x (1 - 3/4)
}

TEST(DecorationClouds, DeeperLayersMoveLessWithTheCamera) {
    std::vector<deco::clouds::CloudLayer> layers;
    for (std::uint32_t i = 0; i < 4; ++i) layers.push_back({{0, 0}, {}, deco::clouds::layer_depth(i)});
    EXPECT_FLOAT_EQ(layers[2].depth, 150.0f);
    deco::clouds::update(layers, {10, 0}, {32, 18});
    EXPECT_FLOAT_EQ(layers[0].scale.x, 0.125f * 32 / 18);
    EXPECT_FLOAT_EQ(layers[0].scale.y, 0.125f);
    for (std::size_t i = 1; i < layers.size(); ++i) EXPECT_LT(layers[i].offset.x, layers[i - 1].offset.x);
    EXPECT_EQ(layers[0].offset.y, 0.0f);
    EXPECT_FLOAT_EQ(layers[0].offset.x, 10.0f * 18 / (42.0f * 32) * (0.125f * 32 / 18));

    std::vector<deco::clouds::Instance> out;
    deco::clouds::instances(layers, 9, {32, 18}, out);
    EXPECT_EQ(out.size(), 4u);  // no more than the texture has
    deco::clouds::instances(layers, 2, {32, 18}, out);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1].i_layer, 1u);
    EXPECT_FLOAT_EQ(out[1].i_int, 1.0f / (1.0f + 0.00005f * 78 * 78));
}

TEST(DecorationClouds, ConstantCloudColourIsFourTimesTheMeansClamped) {
    std::vector<client::settings::sky::Vec3> table(512, {0.25f, 0.5f, 0.0f});
    table[0] = {0.25f, 0.5f, -1.0f};
    const auto c = deco::sky::constant_cloud_colour(0.5f, table);
    EXPECT_EQ(c[0], 127);  // 4 x 0.5 x 0.25 x 255 = 127.5, truncated
    EXPECT_EQ(c[1], 255);  // 255 x 2, clamped
    EXPECT_EQ(c[2], 0);    // negative mean, clamped
}

}  // namespace
}  // namespace skarvelons
