// The engine's own arithmetic: tweens, decibels, distance levels and stereo
// placement.

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "client/platform/audio/tween.hpp"

namespace {

using namespace skarvelons::client::platform::audio;

TEST(AudioTween, MovesLinearlyAndRetargetsFromWhereItStands) {
    Tweened<float> v(0.0f);
    v.set(10.0f, Tween{2.0f});
    EXPECT_FLOAT_EQ(v.value(), 0.0f);
    v.advance(0.5f);
    EXPECT_FLOAT_EQ(v.value(), 2.5f);
    // A new target starts from 2.5, not from the old start or end.
    v.set(0.0f, Tween{1.0f});
    v.advance(0.5f);
    EXPECT_FLOAT_EQ(v.value(), 1.25f);
    EXPECT_FALSE(v.done());
    v.advance(5.0f);  // never overshoots
    EXPECT_FLOAT_EQ(v.value(), 0.0f);
    EXPECT_TRUE(v.done());
    // An immediate change, and time going backwards changes nothing.
    v.set(7.0f, Tween::immediate());
    EXPECT_FLOAT_EQ(v.value(), 7.0f);
    v.set(9.0f, Tween{1.0f});
    v.advance(-1.0f);
    EXPECT_FLOAT_EQ(v.value(), 7.0f);

    Tweened<Vec3> p(Vec3{0, 0, 0});
    p.set(Vec3{4, -8, 2}, Tween{1.0f});
    p.advance(0.25f);
    EXPECT_EQ(p.value(), (Vec3{1, -2, 0.5f}));
}

TEST(AudioTween, DurationsMustBeFiniteAndNotNegative) {
    EXPECT_TRUE(Tween::of(0.0f).has_value());
    EXPECT_TRUE(Tween::of(0.25f).has_value());
    for (float bad : {-0.001f, -INFINITY, INFINITY, std::numeric_limits<float>::quiet_NaN()})
        EXPECT_FALSE(Tween::of(bad).has_value()) << bad;
}

TEST(AudioLevels, DecibelsAndAmplitudes) {
    struct Case {
        float amplitude;
        float db;
    };
    // -60 dB is the floor (silence), 0 dB the ceiling.
    for (Case c : {Case{1.0f, 0.0f}, Case{0.5f, -6.0206f}, Case{0.0005f, -60.0f}, Case{0.0f, -60.0f},
                   Case{2.0f, 0.0f}, Case{-1.0f, -60.0f}, Case{std::numeric_limits<float>::quiet_NaN(), -60.0f}})
        EXPECT_NEAR(amplitude_to_db(c.amplitude), c.db, 1e-4) << c.amplitude;
    EXPECT_FLOAT_EQ(db_to_amplitude(0.0f), 1.0f);
    EXPECT_NEAR(db_to_amplitude(-6.0206f), 0.5f, 1e-5);
    EXPECT_EQ(db_to_amplitude(-60.0f), 0.0f);
    EXPECT_EQ(db_to_amplitude(-100.0f), 0.0f);
    EXPECT_EQ(db_to_amplitude(std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST(AudioLevels, DistanceLevelEasesInFromSilence) {
    SpatialSettings s;  // 0..500, power 2
    struct Case {
        float distance;
        float db;
    };
    // r = d / 500; level = -60 + 60 (1 - r)^2.
    for (Case c : {Case{0.0f, 0.0f}, Case{125.0f, -26.25f}, Case{250.0f, -45.0f}, Case{500.0f, -60.0f},
                   Case{5000.0f, -60.0f}, Case{INFINITY, -60.0f}, Case{std::numeric_limits<float>::quiet_NaN(), -60.0f}})
        EXPECT_NEAR(spatial_level_db(s, c.distance), c.db, 1e-4) << c.distance;
    // A range that starts later keeps full volume up to its start.
    SpatialSettings near{100.0f, 200.0f, 1.0f, 0.75f};
    EXPECT_FLOAT_EQ(spatial_level_db(near, 50.0f), 0.0f);
    EXPECT_FLOAT_EQ(spatial_level_db(near, 150.0f), -30.0f);
}

TEST(AudioLevels, StereoPlacementFollowsTheSideAndStrength) {
    SpatialSettings s;
    EXPECT_FLOAT_EQ(spatial_pan(s, {10, 0, 0}), 0.75f);
    EXPECT_FLOAT_EQ(spatial_pan(s, {-10, 0, 0}), -0.75f);
    EXPECT_FLOAT_EQ(spatial_pan(s, {0, 10, 0}), 0.0f);
    // Beside and as high above as to the side: 0.75 * cos 45 degrees.
    EXPECT_NEAR(spatial_pan(s, {10, 0, -10}), 0.75f * std::sqrt(0.5f), 1e-6);
    EXPECT_FLOAT_EQ(spatial_pan(s, {0, 0, 0}), 0.0f);
    EXPECT_FLOAT_EQ(spatial_pan(s, {std::numeric_limits<float>::quiet_NaN(), 0, 0}), 0.0f);
}

}  // namespace
