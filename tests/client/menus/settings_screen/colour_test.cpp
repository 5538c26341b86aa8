// Colour arithmetic of the pickers and the editing of gradient points.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "client/menus/settings_screen/colour.hpp"
#include "client/menus/settings_screen/colour_picker.hpp"
#include "client/menus/settings_screen/gradient_edit.hpp"
#include "client/settings/graphics.hpp"

namespace skarvelons::client::menus::settings_screen {
namespace {

using colour::Bytes;
using colour::Hsva;

TEST(SettingsColour, LinearToByteAtTheEdgesOfEachPiece) {
    struct Case {
        float linear;
        int byte;
    };
    // Each case is copied out of a temporary vector, and the streamed linear value names a failing
    // case.
    for (Case c : std::vector<Case>{
             {-1.0f, 0},
             {0.0f, 0},
             {NAN, 0},
             {0.0031308f, 10},  // floor(10.3148 + 0.5) on the linear piece
             {0.001f, 3},
             {0.0031309f, 10},  // first value on the power piece
             {0.5f, 188},
             {1.0f, 255},
             {1.0001f, 255},
             {INFINITY, 255},
         })
        EXPECT_EQ(colour::linear_to_byte(c.linear), c.byte) << c.linear;
}

// Pins byte_to_linear to the same two pieces: byte 10 still takes the linear piece and byte 11
// already takes the power piece. The ends are exact, with 0 giving 0 and 255 giving 1.
TEST(SettingsColour, BytesLoadByTheirPieceAndRoundTripExactly) {
    EXPECT_FLOAT_EQ(colour::byte_to_linear(10), 10.0f / 3294.6f);
    EXPECT_FLOAT_EQ(colour::byte_to_linear(11), std::pow((11.0f + 14.025f) / 269.025f, 2.4f));
    EXPECT_EQ(colour::byte_to_linear(0), 0.0f);
    EXPECT_FLOAT_EQ(colour::byte_to_linear(255), 1.0f);
    // Every byte survives byte -> linear -> byte, and byte -> HSV -> byte for
    // greys and for each channel alone: what the pickers rely on to show a
    // stored colour without changing it.
    for (int b = 0; b < 256; ++b) {
        // The counter is an int so the loop can reach 256 and stop, since a uint8_t counter would
        // wrap to 0 first; the byte is only cut from it here.
        auto u = static_cast<std::uint8_t>(b);
        EXPECT_EQ(colour::linear_to_byte(colour::byte_to_linear(u)), u) << b;
        // Under a full red, Bytes{255, u, 31} has green below blue for u < 31 and above it for u >
        // 31. The hue round trip is therefore checked on both sides of red's sector, including the
        // wrap below 1.
        for (Bytes bytes : {Bytes{u, u, u}, Bytes{u, 0, 0}, Bytes{0, u, 0}, Bytes{0, 0, u}, Bytes{255, u, 31}})
            EXPECT_EQ(colour::bytes_from_hsv(colour::hsv_from_bytes(bytes)), bytes) << b;
    }
}

// Checks the gamma curves on their linear pieces and checks that both are odd about zero. It also
// checks that they invert each other within 1e-6 from 0 to 1.5, through the cut at 0.0031308.
TEST(SettingsColour, GammaValuesAreSymmetricAndInverse) {
    EXPECT_FLOAT_EQ(colour::linear_to_gamma(0.002f), 12.92f * 0.002f);
    EXPECT_FLOAT_EQ(colour::gamma_to_linear(0.04f), 0.04f / 12.92f);
    EXPECT_FLOAT_EQ(colour::linear_to_gamma(-0.5f), -colour::linear_to_gamma(0.5f));
    EXPECT_FLOAT_EQ(colour::gamma_to_linear(-0.5f), -colour::gamma_to_linear(0.5f));
    // No upper clamp.
    EXPECT_GT(colour::linear_to_gamma(2.0f), 1.0f);
    for (float v : {0.0f, 0.001f, 0.0031308f, 0.01f, 0.2f, 0.5f, 0.9f, 1.0f, 1.5f})
        EXPECT_NEAR(colour::gamma_to_linear(colour::linear_to_gamma(v)), v, 1e-6f) << v;
}

TEST(SettingsColour, HsvToRgbSectorsAndWrappedHues) {
    struct Case {
        float h, s, v;
        colour::Rgb want;
    };
    for (Case c : std::vector<Case>{
             {0.0f, 1.0f, 1.0f, {1, 0, 0}},
             {1.0f / 6.0f, 1.0f, 1.0f, {1, 1, 0}},
             {2.0f / 6.0f, 1.0f, 1.0f, {0, 1, 0}},
             {0.5f, 1.0f, 1.0f, {0, 1, 1}},
             {4.0f / 6.0f, 1.0f, 1.0f, {0, 0, 1}},
             {5.0f / 6.0f, 1.0f, 1.0f, {1, 0, 1}},
             {1.0f, 1.0f, 1.0f, {1, 0, 0}},       // wraps to 0
             {-0.25f, 1.0f, 1.0f, {0.5f, 0, 1}},  // wraps to 0.75
             {2.75f, 1.0f, 1.0f, {0.5f, 0, 1}},
             {0.3f, 2.0f, 0.5f, colour::hsv_to_rgb(0.3f, 1.0f, 0.5f)},  // saturation clamps
             {0.3f, -1.0f, 0.5f, {0.5f, 0.5f, 0.5f}},
             {0.7f, 0.4f, 0.0f, {0, 0, 0}},
         }) {
        // Sector arithmetic on fractions such as 1/6 is not exact in floats, hence the 1e-5
        // tolerance on every channel.
        colour::Rgb got = colour::hsv_to_rgb(c.h, c.s, c.v);
        EXPECT_NEAR(got.r, c.want.r, 1e-5f) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(got.g, c.want.g, 1e-5f) << c.h << " " << c.s << " " << c.v;
        EXPECT_NEAR(got.b, c.want.b, 1e-5f) << c.h << " " << c.s << " " << c.v;
    }
    // wrap_hue keeps hues in [0, 1): 1 maps to 0 rather than staying 1.
    EXPECT_EQ(colour::wrap_hue(1.0f), 0.0f);
    EXPECT_EQ(colour::wrap_hue(-0.25f), 0.75f);
    // Full red in HSV turns into exact bytes with no rounding loss at 255.
    EXPECT_EQ(colour::bytes_from_hsv(Hsva{0.0f, 1.0f, 1.0f, 1.0f}), (Bytes{255, 0, 0}));
    // With v = 0, every hue and saturation here yields black bytes.
    for (float h : {0.0f, 0.3f, 0.9f})
        for (float s : {0.0f, 0.5f, 1.0f}) EXPECT_EQ(colour::bytes_from_hsv(Hsva{h, s, 0.0f, 1.0f}), (Bytes{0, 0, 0}));
}

// rgb_to_hsv takes v as the largest channel and s as (max - min) / max, as in 0.2, 0.2, 0.4 giving
// s = 0.5. The hue comes from the sector of the largest channel. Black and grey get hue and
// saturation 0, and alpha comes out as 1 in every case.
TEST(SettingsColour, RgbToHsvPicksTheLargestChannel) {
    struct Case {
        colour::Rgb rgb;
        Hsva want;
    };
    for (Case c : std::vector<Case>{
             {{0, 0, 0}, {0, 0, 0, 1}},
             {{0.5f, 0.5f, 0.5f}, {0, 0, 0.5f, 1}},
             {{1, 0, 0}, {0, 1, 1, 1}},
             {{1, 0, 1}, {5.0f / 6.0f, 1, 1, 1}},  // red largest, g < b: wraps below 1
             {{0, 0.8f, 0}, {1.0f / 3.0f, 1, 0.8f, 1}},
             {{0.2f, 0.2f, 0.4f}, {2.0f / 3.0f, 0.5f, 0.4f, 1}},
         }) {
        Hsva got = colour::rgb_to_hsv(c.rgb);
        EXPECT_NEAR(got.h, c.want.h, 1e-6f);
        EXPECT_NEAR(got.s, c.want.s, 1e-6f);
        EXPECT_NEAR(got.v, c.want.v, 1e-6f);
        EXPECT_EQ(got.a, 1.0f);
    }
}

// bytes_from_point scales each channel by 255 and truncates rather than rounds. It clamps below 0
// and above 1, and NaN gives 0. point_from_bytes divides by 255, so 51 becomes 0.2.
TEST(SettingsColour, GradientPointsAsBytesClampAndCut) {
    EXPECT_EQ(colour::bytes_from_point(0.0f, 0.5f, 1.0f), (Bytes{0, 127, 255}));  // 127.5 is cut
    EXPECT_EQ(colour::bytes_from_point(-0.5f, 1.5f, NAN), (Bytes{0, 255, 0}));
    auto p = colour::point_from_bytes(Bytes{0, 51, 255});
    EXPECT_EQ(p[0], 0.0f);
    EXPECT_FLOAT_EQ(p[1], 0.2f);
    EXPECT_EQ(p[2], 1.0f);
}

// The picker shows the stored linear colour in gamma. edited returns nothing when the shown value
// is unchanged, so an untouched picker never writes back a round-tripped, slightly different
// linear value. Moving the hue to 0.6 keeps the new hue, and v comes back within 1e-6 of the
// original.
TEST(SettingsColour, ShowingAPickerNeverChangesItsColour) {
    using colour_picker::Edit;
    // A linear value whose gamma round trip is not exact in floats.
    Hsva linear{0.1f, 0.7f, 0.123456f, 1.0f};
    Hsva gamma = colour_picker::to_gamma(linear);
    EXPECT_FALSE(colour_picker::edited(Edit{gamma, gamma}));
    Hsva moved = gamma;
    moved.h = 0.6f;
    auto out = colour_picker::edited(Edit{gamma, moved});
    ASSERT_TRUE(out);
    EXPECT_EQ(out->h, 0.6f);
    EXPECT_NEAR(out->v, linear.v, 1e-6f);

    // Loading bytes and reading them back gives the same bytes, with alpha starting at 1.
    colour_picker::ColourPicker picker("t", false);
    picker.load(Bytes{255, 63, 31});
    EXPECT_EQ(picker.get(), (Bytes{255, 63, 31}));
    EXPECT_EQ(picker.alpha, 1.0f);
}

// The points differ only in their red (x) channel. Both outer fields are 1. from_vector's result
// is dereferenced, so reds must not be empty.
client::settings::sky::Bezier curve_of(std::vector<float> reds) {
    std::vector<client::settings::sky::Vec3> points;
    for (float r : reds) points.push_back({r, 0.0f, 0.0f});
    return client::settings::sky::Bezier{1.0f, *utils::NonEmpty<client::settings::sky::Vec3>::from_vector(points), 1.0f};
}

std::vector<float> reds_of(const client::settings::sky::Bezier& c) {
    std::vector<float> out;
    for (const auto& p : c.points.to_vector()) out.push_back(p.x);
    return out;
}

// apply_point_request returns whether the curve changed. Insert at i puts a copy of point i after
// it, with a closed window flag at i + 1, and shifts later flags along, even flags beyond the
// points. Remove drops the point and its flag unless it is the only point. An index past the
// points does nothing.
TEST(SettingsGradientEdit, InsertCopiesAndRemoveKeepsOnePointWithTheirWindowFlags) {
    using K = PointRequest::Kind;
    struct Case {
        std::vector<float> points;
        std::vector<bool> open;
        PointRequest request;
        bool changed;
        std::vector<float> want_points;
        std::vector<bool> want_open;
    };
    for (const Case& c : std::vector<Case>{
             // "+" on the last row appends a copy of the last point.
             {{0.1f, 0.2f}, {false, true}, {K::Insert, 1}, true, {0.1f, 0.2f, 0.2f}, {false, true, false}},
             // The new point's window is closed; the others keep theirs.
             {{0.1f, 0.2f}, {true, false}, {K::Insert, 0}, true, {0.1f, 0.1f, 0.2f}, {true, false, false}},
             // Removing the first point makes the second the first.
             {{0.1f, 0.2f, 0.3f}, {true, false, true}, {K::Remove, 0}, true, {0.2f, 0.3f}, {false, true}},
             {{0.1f, 0.2f, 0.3f}, {false, true, false}, {K::Remove, 1}, true, {0.1f, 0.3f}, {false, false}},
             // The only point stays.
             {{0.5f}, {true}, {K::Remove, 0}, false, {0.5f}, {true}},
             // Past the points: nothing.
             {{0.5f}, {false}, {K::Insert, 3}, false, {0.5f}, {false}},
             // Flags beyond the points are kept and move along.
             {{0.1f}, {false, true}, {K::Insert, 0}, true, {0.1f, 0.1f}, {false, false, true}},
         }) {
        // Copies, so each case starts from its own points and flags.
        auto curve = curve_of(c.points);
        auto open = c.open;
        EXPECT_EQ(apply_point_request(curve, open, c.request), c.changed);
        EXPECT_EQ(reds_of(curve), c.want_points);
        EXPECT_EQ(open, c.want_open);
    }
}

// extend_open_flags pads with false up to the given count. A smaller count neither drops flags nor
// resets them.
TEST(SettingsGradientEdit, WindowFlagsGrowButNeverShrink) {
    std::vector<bool> open;
    extend_open_flags(open, 3);
    EXPECT_EQ(open, (std::vector<bool>{false, false, false}));
    open[2] = true;
    extend_open_flags(open, 1);
    EXPECT_EQ(open, (std::vector<bool>{false, false, true}));
}

}  // namespace
}  // namespace skarvelons::client::menus::settings_screen
