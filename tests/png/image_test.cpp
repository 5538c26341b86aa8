/*
 * Tests Image::try_new, which loads a PNG file into a width, a height, a colour type and a flat
 * byte buffer of pixels. Helpers from the test support code write, read and patch small PNG files
 * in a temporary directory. The tests check that rows come back in order and that bit depths other
 * than eight are rejected. They also check that a colour type other than the requested one is
 * rejected, the error texts for missing, non-PNG, empty, directory and truncated inputs, and an
 * optional size callback that runs before pixels are decoded. A last test covers interlaced files.
 */
#include "png/image.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "support/png.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace skarvelons::png;
using skarvelons::test::patch_png_size;
using skarvelons::test::TempDir;
using skarvelons::test::read_file;
using skarvelons::test::write_file;
using skarvelons::test::write_png;

TEST(Image, DecodesRowsTopFirst) {
    TempDir dir;
    const std::string p = dir.file("rgb.png");
    // Eighteen bytes are 3 pixels × 3 channels × 2 rows; the values 0, 10, …, 170 make every byte
    // distinct, so equality with data proves the rows are returned top first and without padding.
    std::vector<std::uint8_t> data(18);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 10);
    ASSERT_TRUE(write_png(p, 3, 2, PNG_COLOR_TYPE_RGB, 8, data));
    auto img = Image::try_new(p, ColourType::Rgb);
    ASSERT_TRUE(img) << img.error();
    EXPECT_EQ(img->width, 3u);
    EXPECT_EQ(img->height, 2u);
    EXPECT_EQ(img->colour_type, ColourType::Rgb);
    EXPECT_EQ(img->data, data);
}

TEST(Image, Errors) {
    TempDir dir;
    struct Case {
        std::string name;
        int colour_type;
        int bit_depth;
        ColourType wanted;
        std::string error;
    };
    // Each mismatch error names the wanted type and then the file's type; palette files report
    // their type as Indexed.
    const std::vector<Case> cases = {
        {"grey16.png", PNG_COLOR_TYPE_GRAY, 16, ColourType::Grayscale, "bit depth isn't eight"},
        {"grey4.png", PNG_COLOR_TYPE_GRAY, 4, ColourType::Grayscale, "bit depth isn't eight"},
        {"grey2.png", PNG_COLOR_TYPE_GRAY, 2, ColourType::Grayscale, "bit depth isn't eight"},
        {"grey1.png", PNG_COLOR_TYPE_GRAY, 1, ColourType::Grayscale, "bit depth isn't eight"},
        // Bit depth is tested before the colour type.
        {"rgb16.png", PNG_COLOR_TYPE_RGB, 16, ColourType::Grayscale, "bit depth isn't eight"},
        {"rgb.png", PNG_COLOR_TYPE_RGB, 8, ColourType::Rgba, "expected Rgba, got Rgb"},
        {"rgb_g.png", PNG_COLOR_TYPE_RGB, 8, ColourType::Grayscale, "expected Grayscale, got Rgb"},
        {"pal.png", PNG_COLOR_TYPE_PALETTE, 8, ColourType::Grayscale, "expected Grayscale, got Indexed"},
        {"pal_rgba.png", PNG_COLOR_TYPE_PALETTE, 8, ColourType::Rgba, "expected Rgba, got Indexed"},
        {"ga.png", PNG_COLOR_TYPE_GRAY_ALPHA, 8, ColourType::Grayscale, "expected Grayscale, got GrayscaleAlpha"},
        {"rgba.png", PNG_COLOR_TYPE_RGB_ALPHA, 8, ColourType::Rgb, "expected Rgb, got Rgba"},
    };
    for (const auto& c : cases) {
        // Bytes per pixel at eight bits for each colour type; grey and palette both use one sample
        // per pixel.
        const int channels = c.colour_type == PNG_COLOR_TYPE_RGB ? 3
                             : c.colour_type == PNG_COLOR_TYPE_RGB_ALPHA ? 4
                             : c.colour_type == PNG_COLOR_TYPE_GRAY_ALPHA ? 2 : 1;
        // Row length rounded up to whole bytes: four grey pixels at 1 bit give (4·1·1+7)/8 = 1
        // byte, and four RGB pixels at 16 bits give (4·3·16+7)/8 = 24. The pixels are all zero
        // because only the header decides each error.
        const std::size_t row = (4 * channels * c.bit_depth + 7) / 8;
        ASSERT_TRUE(write_png(dir.file(c.name), 4, 2, c.colour_type, c.bit_depth, std::vector<std::uint8_t>(row * 2)));
        auto img = Image::try_new(dir.file(c.name), c.wanted);
        ASSERT_FALSE(img) << c.name;
        EXPECT_EQ(img.error(), c.error) << c.name;
    }
}

TEST(Image, FileAndDecoderErrors) {
    TempDir dir;
    auto missing = Image::try_new(dir.file("none.png"), ColourType::Grayscale);
    // A missing file's message quotes the path and then gives the system error text.
    EXPECT_EQ(missing.error(), "cannot load file \"" + dir.file("none.png") + "\": No such file or directory");

    write_file(dir.file("text.png"), "this is not a picture at all");
    auto text = Image::try_new(dir.file("text.png"), ColourType::Grayscale);
    // Only the prefix is compared, because the rest of the text comes from the decoder.
    EXPECT_EQ(text.error().rfind("failed reading metadata: ", 0), 0u) << text.error();

    write_file(dir.file("empty.png"), "");
    auto empty = Image::try_new(dir.file("empty.png"), ColourType::Grayscale);
    EXPECT_EQ(empty.error().rfind("failed reading metadata: ", 0), 0u) << empty.error();

    // A directory yields an error in the metadata step, and that error names the system error
    // text.
    auto folder = Image::try_new(dir.path(), ColourType::Grayscale);
    EXPECT_EQ(folder.error(), "failed reading metadata: Is a directory");

    // Cut off inside the image data.
    std::vector<std::uint8_t> noise(64 * 64);
    // A full 64×64 grey image is written, then only its first half is kept; the expected error
    // comes from the pixel step, so only that prefix is checked.
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<std::uint8_t>(i * 7919 >> 3);
    ASSERT_TRUE(write_png(dir.file("full.png"), 64, 64, PNG_COLOR_TYPE_GRAY, 8, noise));
    std::string bytes = read_file(dir.file("full.png"));
    write_file(dir.file("cut.png"), bytes.substr(0, bytes.size() / 2));
    auto cut = Image::try_new(dir.file("cut.png"), ColourType::Grayscale);
    EXPECT_EQ(cut.error().rfind("failed reading image: ", 0), 0u) << cut.error();
}

TEST(Image, SizeIsCheckedBeforePixelsAreDecoded) {
    TempDir dir;
    const std::string p = dir.file("huge.png");
    ASSERT_TRUE(write_png(p, 2, 2, PNG_COLOR_TYPE_GRAY, 8, {1, 2, 3, 4}));
    // The header is rewritten to claim 1000000×1000000 while the file keeps four pixels. The
    // callback's own error is returned, and it ran exactly once with the header's size. This shows
    // that the size is checked before any pixel data is read.
    patch_png_size(p, 1000000, 1000000);
    int calls = 0;
    auto img = Image::try_new(p, ColourType::Grayscale,
                              [&](std::uint32_t w, std::uint32_t h) -> std::expected<void, std::string> {
                                  ++calls;
                                  EXPECT_EQ(w, 1000000u);
                                  EXPECT_EQ(h, 1000000u);
                                  return std::unexpected("too big");
                              });
    ASSERT_FALSE(img);
    EXPECT_EQ(img.error(), "too big");
    EXPECT_EQ(calls, 1);
}

TEST(Image, InterlacedPicturesDecodeWhole) {
    TempDir dir;
    const std::string p = dir.file("interlaced.png");
    std::vector<std::uint8_t> pixels(9 * 7);
    for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<std::uint8_t>(i * 3);
    {
        // Writes the file with libpng directly so that it can request PNG_INTERLACE_ADAM7.
        // png_set_interlace_handling lets png_write_image emit every pass from ordinary full rows.
        std::FILE* f = std::fopen(p.c_str(), "wb");
        png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
        png_infop info = png_create_info_struct(png);
        png_init_io(png, f);
        png_set_IHDR(png, info, 9, 7, 8, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_ADAM7, PNG_COMPRESSION_TYPE_DEFAULT,
                     PNG_FILTER_TYPE_DEFAULT);
        png_write_info(png, info);
        std::vector<png_bytep> rows;
        // Row pointers into the single 9×7 buffer, each 9 bytes after the previous one.
        for (int r = 0; r < 7; ++r) rows.push_back(pixels.data() + r * 9);
        png_set_interlace_handling(png);
        png_write_image(png, rows.data());
        png_write_end(png, nullptr);
        png_destroy_write_struct(&png, &info);
        std::fclose(f);
    }
    auto img = Image::try_new(p, ColourType::Grayscale);
    ASSERT_TRUE(img) << img.error();
    // Equality with the source rows shows that the loader returns interlaced files as plain
    // top-first rows.
    EXPECT_EQ(img->data, pixels);
}

}  // namespace
