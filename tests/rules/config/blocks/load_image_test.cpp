/*
 * Checks that load_image::load turns a greyscale PNG into a block map of pixel values divided by
 * 255, with the picture's bottom row stored first. It also checks that colour type and size are
 * compared against the grid, and that the Image operator resolves its path against the config
 * file's folder. Each test writes its pictures into a fresh temporary directory with the PNG test
 * helpers, then reads them back through load_image::load or BlockConfig::generate_map.
 */
#include <gtest/gtest.h>
#include <png.h>

#include <string>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/blocks/load_image.hpp"
#include "support/png.hpp"
#include "support/temp_dir.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::test::TempDir;
using skarvelons::utils::NonZeroU32;
using skarvelons::utils::UVec2;

// Rows are given top first, so the top row 0, 255 becomes map row 1 and the bottom row 255, 0
// becomes map row 0, giving the map 1, 0, 0, 1.
TEST(LoadImage, PictureBottomRowIsMapRowZero) {
    TempDir dir;
    ASSERT_TRUE(skarvelons::test::write_grey_png(dir.file("a.png"), {{0, 255}, {255, 0}}));
    auto map = load_image::load(dir.file("a.png"), {2, 2});
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(*map, (BlockMap{1.0f, 0.0f, 0.0f, 1.0f}));

    // Values 1, 128 and 254 are expected as v / 255 exactly, and the check on index 0 makes sure a
    // pixel of 1 stays above zero instead of rounding away.
    ASSERT_TRUE(skarvelons::test::write_grey_png(dir.file("b.png"), {{1, 128, 254}}));
    map = load_image::load(dir.file("b.png"), {3, 1});
    ASSERT_TRUE(map);
    EXPECT_EQ(*map, (BlockMap{1.0f / 255.0f, 128.0f / 255.0f, 254.0f / 255.0f}));
    EXPECT_GT((*map)[0], 0.0f);
}

TEST(LoadImage, Errors) {
    TempDir dir;
    // A 64x32 picture against a 64x64 grid: the message gives width by height for both.
    ASSERT_TRUE(skarvelons::test::write_png(dir.file("small.png"), 64, 32, PNG_COLOR_TYPE_GRAY, 8,
                                            std::vector<std::uint8_t>(64 * 32)));
    EXPECT_EQ(load_image::load(dir.file("small.png"), {64, 64}).error(),
              "image size of 64x32 doesn't match grid size of 64x64");
    ASSERT_TRUE(skarvelons::test::write_png(dir.file("rgb.png"), 2, 2, PNG_COLOR_TYPE_RGB, 8,
                                            std::vector<std::uint8_t>(12)));
    // The colour type is refused before the size is compared.
    EXPECT_EQ(load_image::load(dir.file("rgb.png"), {4, 4}).error(), "expected Grayscale, got Rgb");
}

// The config sits at worlds/w.ron, so "pics/p.png" is read from worlds/pics/p.png. Its bottom row
// 7, 0, 0 is map row 0, and Threshold turns every value above zero into 1, giving 1, 0, 0, 0, 0,
// 1.
TEST(LoadImage, ThroughTheMachineRelativeToTheConfig) {
    TempDir dir;
    std::filesystem::create_directories(dir.path() / "worlds" / "pics");
    ASSERT_TRUE(skarvelons::test::write_grey_png(dir.file("worlds/pics/p.png"), {{0, 0, 9}, {7, 0, 0}}));
    BlockConfig c{NonZeroU32::must(1), {3, 2}, {op::Image{"pics/p.png"}, op::Threshold{}}};
    auto map = c.generate_map(dir.file("worlds/w.ron"));
    ASSERT_TRUE(map) << map.error();
    EXPECT_EQ(*map, (BlockMap{1, 0, 0, 0, 0, 1}));

    // A size mismatch inside a program comes back wrapped in the operator text and its index.
    BlockConfig wrong{NonZeroU32::must(1), {3, 3}, {op::Image{"pics/p.png"}}};
    EXPECT_EQ(wrong.generate_map(dir.file("worlds/w.ron")).error(),
              "failed executing operator Image(\"pics/p.png\") at index 0: image size of 3x2 doesn't match grid size "
              "of 3x3");
}

}  // namespace
