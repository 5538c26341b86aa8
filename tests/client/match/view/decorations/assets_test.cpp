// The two small data readers of the sky and the death effects: varint
// counts, little-endian floats, trailing bytes left unread, and clear
// errors for what does not decode.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <expected>
#include <cstdint>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "client/match/view/decorations/assets.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/temp_dir.hpp"

namespace skarvelons {
namespace {

namespace assets = client::match::view::decorations::assets;

// Builds the bytes of a file by hand.
struct DecoBytes {
    // The bytes built so far, in file order.
    std::string s;
    DecoBytes& u8(std::uint8_t b) {
        s.push_back(static_cast<char>(b));
        return *this;
    }
    DecoBytes& f32(float v) {
        // bit_cast keeps the float's bits, and the loop writes them lowest byte first, so floats
        // land in little-endian order.
        const auto u = std::bit_cast<std::uint32_t>(v);
        for (int i = 0; i < 4; ++i) u8(static_cast<std::uint8_t>(u >> (8 * i)));
        return *this;
    }
    DecoBytes& pt(float x, float y) { return f32(x).f32(y); }
};

// Wraps the bytes in a stream, because the decoder reads from an input stream.
std::expected<std::vector<assets::Pattern>, std::string> decode_explosions_text(const std::string& bytes) {
    std::istringstream in(bytes);
    return assets::decode_explosions(in);
}

TEST(DecorationAssets, OnePatternOfOneTriangleDecodesAndTrailingBytesAreIgnored) {
    DecoBytes b;
    // Pattern count 1, fragment count 1, centre (0.1, -0.2), cooling 0.5, point count 3, then the
    // three points.
    b.u8(1).u8(1).pt(0.1f, -0.2f).f32(0.5f).u8(3).pt(0, 0).pt(0.5f, 0).pt(0, 0.5f);
    b.u8(0xFF).u8(0xFF).u8(7);  // not read
    auto patterns = decode_explosions_text(b.s);
    ASSERT_TRUE(patterns) << patterns.error();
    ASSERT_EQ(patterns->size(), 1u);
    ASSERT_EQ((*patterns)[0].size(), 1u);
    const auto& poly = (*patterns)[0][0];
    EXPECT_EQ(poly.centre, (world::Vec2{0.1f, -0.2f}));
    EXPECT_EQ(poly.cooling, 0.5f);
    EXPECT_EQ(poly.points, (std::vector<world::Vec2>{{0, 0}, {0.5f, 0}, {0, 0.5f}}));
}

TEST(DecorationAssets, WideCountsUseTheirMarkers) {
    // 300 points behind a 251 marker; two patterns, the second empty.
    DecoBytes b;
    // Two patterns: the first has one fragment, whose point count is the 251 marker followed by
    // 300 as two little-endian bytes, 0x2C then 0x01.
    b.u8(2).u8(1).pt(0, 0).f32(1).u8(251).u8(300 & 0xFF).u8(300 >> 8);
    for (int i = 0; i < 300; ++i) b.pt(static_cast<float>(i), 0);
    // A fragment count of 0 for the second pattern is accepted, unlike a pattern count of 0.
    b.u8(0);
    auto patterns = decode_explosions_text(b.s);
    ASSERT_TRUE(patterns) << patterns.error();
    ASSERT_EQ(patterns->size(), 2u);
    EXPECT_EQ((*patterns)[0][0].points.size(), 300u);
    EXPECT_EQ((*patterns)[0][0].points[299].x, 299.0f);
    EXPECT_TRUE((*patterns)[1].empty());
}

TEST(DecorationAssets, ExplosionFilesThatDoNotDecodeSayWhy) {
    const auto triangle = [](float cooling) {
        DecoBytes b;
        b.u8(1).u8(1).pt(0, 0).f32(cooling).u8(3).pt(0, 0).pt(1, 0).pt(0, 1);
        return b.s;
    };
    struct Case {
        std::string name;
        std::string bytes;
        std::string error_part;
    };
    // Each error names where reading stopped: the pattern and fragment index for a cut point, and
    // pattern 1 when a count of 2 is followed by only one empty pattern.
    const std::vector<Case> cases{
        {"empty file", "", "pattern count: end of file"},
        {"no patterns", DecoBytes{}.u8(0).s, "no patterns"},
        {"cut in a point", triangle(1).substr(0, triangle(1).size() - 2), "pattern 0, fragment 0: end of file"},
        {"second pattern missing", DecoBytes{}.u8(2).u8(0).s, "pattern 1: end of file"},
        {"marker 255", DecoBytes{}.u8(255).s, "marker 255"},
        {"count beyond 64 bits", [] {
             DecoBytes b;
             b.u8(254);
             for (int i = 0; i < 15; ++i) b.u8(0);
             b.u8(1);
             return b.s;
         }(),
         "out of range"},
        {"zero cooling", triangle(0), "must be positive"},
        {"negative cooling", triangle(-1), "must be positive"},
        {"NaN cooling", triangle(std::nanf("")), "must be positive"},
        {"huge point count", DecoBytes{}.u8(1).u8(1).pt(0, 0).f32(1).u8(253).f32(0).f32(1).s, "end of file"},
    };
    for (const auto& c : cases) {
        auto r = decode_explosions_text(c.bytes);
        ASSERT_FALSE(r) << c.name;
        // Only part of the message is compared, so the wording around it may change.
        EXPECT_NE(r.error().find(c.error_part), std::string::npos) << c.name << ": " << r.error();
    }
}

TEST(DecorationAssets, StarRadiiAreCountedPairsAndTheRestIsIgnored) {
    DecoBytes ok;
    // Count 2, two radius pairs, then a trailing byte that is never read.
    ok.u8(2).pt(1.5f, 2.5f).pt(3, 4).u8(9);
    std::istringstream in(ok.s);
    auto radii = assets::decode_star_radii(in);
    ASSERT_TRUE(radii) << radii.error();
    EXPECT_EQ(*radii, (std::vector<std::array<float, 2>>{{1.5f, 2.5f}, {3, 4}}));

    for (const auto& [bytes, part] : std::vector<std::pair<std::string, std::string>>{
             {DecoBytes{}.u8(2).pt(1, 1).f32(1).s, "radius pair 1: end of file"},
             {DecoBytes{}.u8(1).pt(-1, 1).s, "not a pair of radii"},
             {"", "radius count: end of file"}}) {
        std::istringstream bad(bytes);
        auto r = assets::decode_star_radii(bad);
        ASSERT_FALSE(r);
        EXPECT_NE(r.error().find(part), std::string::npos) << r.error();
    }
}

TEST(DecorationAssets, FilesThatCannotBeReadNameTheirPath) {
    test::TempDir dir;
    auto missing = assets::read_explosions(dir.path() / "explosions");
    ASSERT_FALSE(missing);
    // The error for a missing file carries the full path and the system's message.
    EXPECT_NE(missing.error().find((dir.path() / "explosions").string()), std::string::npos) << missing.error();
    EXPECT_NE(missing.error().find("No such file"), std::string::npos) << missing.error();

    // A count of 3 with only one pair behind it.
    test::write_file(dir.file("star_radii"), DecoBytes{}.u8(3).pt(1, 1).s);
    auto short_file = assets::read_star_radii(dir.path() / "star_radii");
    ASSERT_FALSE(short_file);
    EXPECT_NE(short_file.error().find("cannot decode"), std::string::npos) << short_file.error();
    // The decode error names the file as well as the reason.
    EXPECT_NE(short_file.error().find("star_radii"), std::string::npos) << short_file.error();
}

// The committed files: every pattern cuts the ship into convex pieces
// inside the ship's square, and there is one radius pair per star shape.
TEST(DecorationAssets, ShippedFilesDecodeAndFitTheirPictures) {
    const std::filesystem::path data = std::filesystem::path(test::source_dir()) / "data";
    auto patterns = assets::read_explosions(data / "explosions");
    ASSERT_TRUE(patterns) << patterns.error();
    ASSERT_FALSE(patterns->empty());
    for (const auto& pattern : *patterns) {
        // Each pattern cuts the ship into at least two fragments, and each fragment is a polygon
        // of at least three points.
        ASSERT_GE(pattern.size(), 2u);
        for (const auto& poly : pattern) {
            ASSERT_GE(poly.points.size(), 3u);
            EXPECT_GT(poly.cooling, 0.0f);
            for (const auto p : poly.points) {
                // Points stay within the unit square centred on the ship, with a small allowance
                // for float rounding.
                EXPECT_LE(std::abs(p.x), 0.5f + 1e-5f);
                EXPECT_LE(std::abs(p.y), 0.5f + 1e-5f);
            }
        }
    }
    auto radii = assets::read_star_radii(data / "textures" / "star_radii");
    ASSERT_TRUE(radii) << radii.error();
    const auto stars = test::read_png((data / "textures" / "stars.png").string());
    ASSERT_TRUE(stars.ok);
    // The star picture is a column of square frames, so its height is a whole number of widths,
    // and that number must equal the count of radius pairs.
    EXPECT_EQ(stars.height % stars.width, 0u);
    EXPECT_EQ(radii->size(), stars.height / stars.width);
}

}  // namespace
}  // namespace skarvelons
