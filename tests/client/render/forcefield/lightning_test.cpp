// The forcefield lightning figure: midpoint trees, anchors, subdivision,
// animation and the ribbon, with their fixed sizes.

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <vector>

#include "client/render/forcefield/lightning.hpp"

namespace skarvelons::client::render::forcefield::lightning {
namespace {
using world::Vec2;

// Every test reseeds from the same fixed value, so each generated tree and figure is the same on
// every run.
Rng lightning_rng() { return Rng::seed_from_u64(0x5eed); }

TEST(ForcefieldLightning, MidpointTreesHaveTheirSizesSpeedsAndScalesPerLevel) {
    auto rng = lightning_rng();
    std::vector<AnimatedMidpoint> one;
    // generate appends 2^depth - 1 midpoints in pre-order: depth 1 gives one midpoint, depth 6
    // gives 63.
    AnimatedMidpoint::generate(1, one, rng);
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].speed, 15.0f);
    EXPECT_EQ(one[0].scale, 0.5f);

    std::vector<AnimatedMidpoint> tree;
    AnimatedMidpoint::generate(6, tree, rng);
    ASSERT_EQ(tree.size(), 63u);
    // Pre-order: level 6, then the first half's tree from level 5 down.
    struct Level {
        std::size_t index;
        float speed, scale;
    };
    // Speed is 15 divided by the level: index 0 is level 6 with 15 / 6 = 2.5, and index 5 is a
    // level-1 leaf with 15. Index 32 = 1 + 31 opens the second level-5 subtree, and index 62 is
    // the last leaf.
    for (const Level& l : {Level{0, 2.5f, 0.22831203f}, Level{1, 3.0f, 0.24726953f}, Level{2, 3.75f, 0.27262694f},
                           Level{3, 5.0f, 0.30919287f}, Level{4, 7.5f, 0.36920655f}, Level{5, 15.0f, 0.5f},
                           Level{32, 3.0f, 0.24726953f}, Level{62, 15.0f, 0.5f}}) {
        EXPECT_FLOAT_EQ(tree[l.index].speed, l.speed) << l.index;
        EXPECT_FLOAT_EQ(tree[l.index].scale, l.scale) << l.index;
    }
    // These bounds apply to every midpoint of the tree, at every level.
    for (const auto& m : tree) {
        EXPECT_LE(std::fabs(m.offset_a.x), m.scale);
        EXPECT_LE(std::fabs(m.offset_b.y), m.scale);
        EXPECT_GE(m.weight_a, 0.4f);
        EXPECT_LT(m.weight_b, 0.6f);
        EXPECT_GE(m.phase, 0.0f);
        EXPECT_LT(m.phase, 1.0f);
    }
}

TEST(ForcefieldLightning, FigureHas19BoltsOf63MidpointsAndAnchorsFiveNineteenthsApart) {
    auto rng = lightning_rng();
    const auto figure = AnimatedLightning::create(rng);
    // 19 bolts x 63 midpoints = 1197.
    EXPECT_EQ(figure.midpoints.size(), 1197u);
    ASSERT_EQ(figure.bolts.size(), 19u);
    for (std::size_t i = 0; i < 19; ++i) {
        const auto& b = figure.bolts[i];
        EXPECT_EQ(b.phase, static_cast<float>(i) / 19.0f);
        // Consecutive bolts lie 5/19 of a turn apart. For bolt 1 that is 5/19 x 2 pi, about 1.6535
        // rad, which is the value checked below.
        EXPECT_NEAR(b.base_angle, static_cast<double>(i) * 5.0 / 19.0 * 2.0 * std::numbers::pi, 1e-4);
        EXPECT_EQ(b.end, (world::Vec2{0, 0}));
        for (float r : {b.radius_a, b.radius_b}) {
            EXPECT_GE(r, 0.875f);
            EXPECT_LE(r, 1.0f);
        }
        // Each keyframe angle stays within pi/12 of the bolt's base angle.
        for (float a : {b.angle_a, b.angle_b}) EXPECT_LE(std::fabs(a), std::numbers::pi_v<float> / 12.0f);
    }
    EXPECT_NEAR(figure.bolts[1].base_angle, 1.6535f, 1e-4f);
}

TEST(ForcefieldLightning, SubdivisionAppendsTwoToTheDepthPointsFromP0) {
    auto rng = lightning_rng();
    const auto figure = AnimatedLightning::create(rng);
    std::vector<world::Vec2> points;
    std::size_t index = 5;
    // At depth 0 the call appends only p0 and uses no midpoints, so the shared index stays at 5.
    figure.lightning(0, index, points, {1, 2}, {3, 4});
    EXPECT_EQ(points, (std::vector<world::Vec2>{{1, 2}}));
    EXPECT_EQ(index, 5u);

    points.clear();
    index = 0;
    // Depth 6 appends 2^6 = 64 points and moves the index past 63 midpoints. p1 itself is not
    // appended, so the last point sits at 63/64 of the way from p0.
    figure.lightning(6, index, points, {1, 2}, {3, 4});
    EXPECT_EQ(points.size(), 64u);
    EXPECT_EQ(index, 63u);
    EXPECT_EQ(points.front(), (world::Vec2{1, 2}));

    // Without offsets and with every weight 0.5 the points are evenly spaced.
    AnimatedLightning straight = figure;
    // Zero offsets and weights of 0.5 reduce each midpoint to the plain average of its ends, so
    // point k lands at p0 + (p1 - p0) * k / 64.
    for (auto& m : straight.midpoints) {
        m.offset_a = m.offset_b = {0, 0};
        m.weight_a = m.weight_b = 0.5f;
    }
    points.clear();
    index = 0;
    const Vec2 p0{-1, 2}, p1{3, -2};
    straight.lightning(6, index, points, p0, p1);
    ASSERT_EQ(points.size(), 64u);
    for (int k = 0; k < 64; ++k) EXPECT_EQ(points[k], p0 + (p1 - p0) * (static_cast<float>(k) / 64.0f)) << k;

    // The whole figure uses every midpoint: 19 x 64 points.
    figure.polyline(points);
    // The polyline chains 19 bolts of 64 points each, 19 x 64 = 1216, and uses up all 1197
    // midpoints.
    EXPECT_EQ(points.size(), static_cast<std::size_t>(POINTS));
    EXPECT_EQ(POINTS, 1216u);
}

TEST(ForcefieldLightning, RibbonClosesOnPointOneWith2434Vertices) {
    auto rng = lightning_rng();
    auto figure = AnimatedLightning::create(rng);
    figure.animate(0.01f, rng);
    std::vector<world::Vec2> points, vertices;
    figure.polyline(points);
    ribbon(points, vertices);
    // 2434 = 2 x (1216 + 1). There is one vertex pair per point, and a closing pair repeats point
    // 1 after point 0's pair at 2430 and 2431.
    ASSERT_EQ(vertices.size(), 2434u);
    EXPECT_EQ(RIBBON_VERTICES, 2434u);
    // The strip closes: the first and last pairs are those of point 1.
    EXPECT_EQ(vertices[0], vertices[2432]);
    EXPECT_EQ(vertices[1], vertices[2433]);
    EXPECT_NEAR(((vertices[0] + vertices[1]) * 0.5f - points[1]).length(), 0.0f, 1e-6f);
    // Point 0 comes last but one.
    EXPECT_NEAR(((vertices[2430] + vertices[2431]) * 0.5f - points[0]).length(), 0.0f, 1e-6f);
    // Each pair straddles its point across the ribbon's full width.
    for (std::size_t i = 0; i < vertices.size(); i += 2)
        EXPECT_NEAR((vertices[i + 1] - vertices[i]).length(), 2 * RIBBON_HALF_WIDTH, 1e-6f);

    // Coinciding neighbours fall back to the direction (1, 0).
    const std::vector<world::Vec2> flat{{0, 0}, {5, 5}, {0, 0}, {1, 1}};
    // Point 1's neighbours coincide at (0, 0), so they give no direction. With the fallback (1,
    // 0), the pair stacks vertically at y = 5 plus or minus 0.0075.
    ribbon(flat, vertices);
    EXPECT_EQ(vertices[0].x, 5.0f);
    EXPECT_FLOAT_EQ(vertices[0].y, 5.0075f);
    EXPECT_EQ(vertices[1].x, 5.0f);
    EXPECT_FLOAT_EQ(vertices[1].y, 4.9925f);
}

TEST(ForcefieldLightning, AnimationSwapsKeyframesAtOneAndRedrawsBothPastTwo) {
    auto rng = lightning_rng();
    std::vector<AnimatedMidpoint> ms;
    AnimatedMidpoint::generate(1, ms, rng);
    AnimatedMidpoint m = ms[0];
    m.phase = 0.5f;
    m.speed = 1.0f;
    const auto b_offset = m.offset_b;
    const auto b_weight = m.weight_b;
    // phase 0.5 + speed 1 x 0.5 gives 1, so B becomes A, a new B is drawn and the phase restarts
    // at 0.
    m.animate(0.5f, rng);  // phase reaches exactly 1
    EXPECT_EQ(m.phase, 0.0f);
    EXPECT_EQ(m.offset_a, b_offset);
    EXPECT_EQ(m.weight_a, b_weight);
    EXPECT_NE(m.offset_b, b_offset);

    AnimatedMidpoint long_frame = ms[0];
    long_frame.phase = 0.25f;
    long_frame.speed = 1.0f;
    const auto before = long_frame;
    // 0.25 + 2.25 gives 2.5. Past two, both keyframes are redrawn and only the fraction 0.5 is
    // kept.
    long_frame.animate(2.25f, rng);
    EXPECT_FLOAT_EQ(long_frame.phase, 0.5f);
    EXPECT_NE(long_frame.offset_a, before.offset_a);
    EXPECT_NE(long_frame.offset_a, before.offset_b);
    EXPECT_NE(long_frame.offset_b, before.offset_b);

    // An anchor halfway between equal keyframes sits on them.
    AnimatedBolt bolt{.end = {}, .angle_a = 0.1f, .radius_a = 0.9f, .angle_b = 0.1f, .radius_b = 0.9f,
                      .base_angle = 1.0f, .phase = 0.25f};
    // 0.25 + 0.25 gives phase 0.5. With equal keyframes the end lies at radius 0.9 and angle 1.0 +
    // 0.1 = 1.1.
    bolt.animate(0.25f, rng);
    EXPECT_EQ(bolt.phase, 0.5f);
    EXPECT_FLOAT_EQ(bolt.end.x, 0.9f * std::cos(1.1f));
    EXPECT_FLOAT_EQ(bolt.end.y, 0.9f * std::sin(1.1f));
    // Past one second the B keyframe becomes A.
    bolt.angle_b = -0.2f;
    bolt.radius_b = 0.95f;
    // 0.5 + 0.5 reaches 1, so the keyframes swap. The end then sits at angle 1.0 - 0.2 = 0.8 with
    // radius 0.95.
    bolt.animate(0.5f, rng);
    EXPECT_EQ(bolt.phase, 0.0f);
    EXPECT_EQ(bolt.angle_a, -0.2f);
    EXPECT_EQ(bolt.radius_a, 0.95f);
    EXPECT_FLOAT_EQ(bolt.end.x, 0.95f * std::cos(0.8f));
}

}  // namespace
}  // namespace skarvelons::client::render::forcefield::lightning
