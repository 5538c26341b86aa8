/*
 * Tests save_block_image, which writes a block map to a file as an 8-bit greyscale PNG. Each test
 * works in its own TempDir and calls save_block_image with a map, its grid size and an output
 * path. It then checks the decoded image, the returned error text and which files remain in the
 * folder. Together the tests pin down several rules. Map row 0 is the bottom image row, and only
 * values above zero turn white. Failures leave an existing output untouched. A success replaces
 * the file where it is, without leaving stray files.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <limits>
#include <string>
#include <vector>

#include "rules/save_blocks.hpp"
#include "support/png.hpp"
#include "support/temp_dir.hpp"

namespace {
using skarvelons::rules::save_block_image;
using skarvelons::rules::config::blocks::BlockMap;
using skarvelons::test::read_file;
using skarvelons::test::read_png;
using skarvelons::test::TempDir;
using skarvelons::test::write_file;
using skarvelons::utils::UVec2;
namespace fs = std::filesystem;

using Rows = std::vector<std::vector<std::uint8_t>>;

// Returns the sorted names of the folder's entries, so a test can compare the whole folder with
// one list and catch leftover temporary or partial files.
std::vector<std::string> entries(const fs::path& dir) {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir)) out.push_back(e.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

TEST(SaveBlockImage, TopRowIsTheTopOfTheMap) {
    TempDir dir;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const std::string out = dir.file("map.png");
    // The map is stored bottom row first: values 0 to 2 form map row 0 and values 3 to 5 form row
    // 1 of the 3 by 2 grid.
    ASSERT_TRUE(save_block_image({1.0f, 0.0f, -1.0f, 0.5f, nan, 2.0f}, {3, 2}, out));
    auto png = read_png(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.width, 3u);
    EXPECT_EQ(png.height, 2u);
    EXPECT_EQ(png.bit_depth, 8);
    EXPECT_EQ(png.colour_type, 0);
    EXPECT_EQ(png.interlace, 0);
    // Row 1 (0.5, NaN, 2.0) comes out first as 255, 0, 255, and row 0 (1.0, 0.0, -1.0) comes out
    // as 255, 0, 0. So only values above zero are white, while zero, negatives and NaN are black.
    EXPECT_EQ(png.rows, (Rows{{255, 0, 255}, {255, 0, 0}}));
    ASSERT_GE(png.chunks.size(), 3u);
    EXPECT_EQ(png.chunks.front(), "IHDR");
    EXPECT_EQ(png.chunks.back(), "IEND");
    // Every chunk between IHDR and IEND must be IDAT, so no other chunk types are written.
    for (std::size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT");
    // The file must start with the eight-byte PNG signature.
    EXPECT_EQ(read_file(out).substr(0, 8), "\x89PNG\r\n\x1a\n");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"map.png"});
}

TEST(SaveBlockImage, SingleBlockAtTheBottomLeft) {
    TempDir dir;
    BlockMap map(5 * 4, 0.0f);
    // Index 0 is the bottom-left block, so it lands in the last image row, first column.
    map[0] = 1.0f;
    ASSERT_TRUE(save_block_image(map, {5, 4}, dir.file("a.png")));
    Rows expected(4, std::vector<std::uint8_t>(5, 0));
    expected[3][0] = 255;
    EXPECT_EQ(read_png(dir.file("a.png")).rows, expected);
}

TEST(SaveBlockImage, ZeroSidesLeaveTheOutputAlone) {
    TempDir dir;
    const std::string existing = dir.file("old.png");
    write_file(existing, "previous contents");
    // The width is checked before the height, so {0, 0} reports the width. These errors come
    // before the output is opened: old.png keeps its text and new.png is never created.
    EXPECT_EQ(save_block_image({}, {0, 5}, existing).error(), "cannot write header of image: Zero width not allowed");
    EXPECT_EQ(save_block_image({}, {5, 0}, existing).error(), "cannot write header of image: Zero height not allowed");
    EXPECT_EQ(save_block_image({}, {0, 0}, existing).error(), "cannot write header of image: Zero width not allowed");
    EXPECT_EQ(read_file(existing), "previous contents");
    EXPECT_EQ(save_block_image({}, {0, 5}, dir.file("new.png")).error(),
              "cannot write header of image: Zero width not allowed");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"old.png"});
}

TEST(SaveBlockImage, OutputThatCannotBeCreated) {
    TempDir dir;
    // Open errors carry the quoted path and the system's error text, and a missing parent folder
    // is not created.
    const std::string missing = dir.file("no/such/dir/out.png");
    EXPECT_EQ(save_block_image({1.0f}, {1, 1}, missing).error(),
              "cannot open \"" + missing + "\" for saving image: No such file or directory");
    fs::create_directory(dir.path() / "folder");
    write_file(dir.file("folder/inside"), "x");
    // A directory at the output path is refused, and what it holds stays as it was.
    EXPECT_EQ(save_block_image({1.0f}, {1, 1}, dir.file("folder")).error(),
              "cannot open \"" + dir.file("folder") + "\" for saving image: Is a directory");
    EXPECT_EQ(read_file(dir.file("folder/inside")), "x");
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"folder"});
}

TEST(SaveBlockImage, ReadOnlyOutputIsRefusedAndKept) {
    // Root passes file permission checks, so the refusals below could not occur.
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    TempDir dir;
    const std::string out = dir.file("ro.png");
    write_file(out, "keep me");
    fs::permissions(out, fs::perms::owner_read);
    EXPECT_EQ(save_block_image({1.0f}, {1, 1}, out).error(),
              "cannot open \"" + out + "\" for saving image: Permission denied");
    EXPECT_EQ(read_file(out), "keep me");
    // A folder that cannot be written fails before anything is written.
    fs::create_directory(dir.path() / "locked");
    // Read and execute but no write on the folder, so no new file can be created inside it.
    fs::permissions(dir.path() / "locked", fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(save_block_image({1.0f}, {1, 1}, dir.file("locked/x.png")).error(),
              "cannot open \"" + dir.file("locked/x.png") + "\" for saving image: Permission denied");
}

TEST(SaveBlockImage, ReplacesAnExistingFileWhole) {
    TempDir dir;
    const std::string out = dir.file("out.png");
    // A 100000-byte file that the new image must fully replace, with permissions the save must
    // keep.
    write_file(out, std::string(100000, 'z'));
    fs::permissions(out, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    ASSERT_TRUE(save_block_image({0.0f, 1.0f}, {1, 2}, out));
    auto png = read_png(out);
    ASSERT_TRUE(png.ok);
    EXPECT_EQ(png.rows, (Rows{{255}, {0}}));
    // The result is far smaller than the old contents, so the file was truncated, not just
    // overwritten at its start.
    EXPECT_LT(read_file(out).size(), 1000u);
    // The file keeps its permissions.
    EXPECT_EQ(fs::status(out).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // No temporary file is left beside the output.
    EXPECT_EQ(entries(dir.path()), std::vector<std::string>{"out.png"});
}

TEST(SaveBlockImage, NewFileTakesTheCreationMask) {
    TempDir dir;
    // The old mask is restored before any assertion can leave the test, so a failure cannot leak
    // mask 022 into later tests.
    const mode_t old = ::umask(022);
    auto r = save_block_image({1.0f}, {1, 1}, dir.file("n.png"));
    ::umask(old);
    ASSERT_TRUE(r);
    EXPECT_EQ(fs::status(dir.file("n.png")).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

TEST(SaveBlockImage, WritesThroughASymbolicLink) {
    TempDir dir;
    fs::create_directory(dir.path() / "real");
    write_file(dir.file("real/target.png"), "old");
    fs::create_symlink(dir.path() / "real" / "target.png", dir.path() / "link.png");
    // Writing through the link keeps link.png a symlink and changes only its target, with no extra
    // file beside the target.
    ASSERT_TRUE(save_block_image({1.0f}, {1, 1}, dir.file("link.png")));
    EXPECT_TRUE(fs::is_symlink(dir.path() / "link.png"));
    EXPECT_EQ(read_png(dir.file("real/target.png")).rows, (Rows{{255}}));
    EXPECT_EQ(entries(dir.path() / "real"), std::vector<std::string>{"target.png"});
}

TEST(SaveBlockImage, WidthsPastReaderLimitsAreWritten) {
    TempDir dir;
    // The header is read from the raw bytes, not decoded through read_png.
    const std::uint32_t w = 1100000;
    BlockMap map(w, 0.0f);
    map[w - 1] = 1.0f;
    ASSERT_TRUE(save_block_image(map, {w, 1}, dir.file("wide.png")));
    const std::string bytes = read_file(dir.file("wide.png"));
    // Bytes 0 to 7 are the signature and 8 to 11 the IHDR length, so the chunk type starts at
    // offset 12.
    EXPECT_EQ(bytes.substr(12, 4), "IHDR");
    // IHDR data begins with the width and then the height, each a big-endian 32-bit integer, so
    // these eight bytes must equal w and 1.
    EXPECT_EQ(bytes.substr(16, 8), std::string("\x00\x10\xc8\xe0\x00\x00\x00\x01", 8));
}

}  // namespace

namespace {

TEST(SaveBlockImage, WriteFailuresOnAFullDevice) {
    // /dev/full opens normally but fails every write because no space is left on the device.
    if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
    // A small image fits the output buffer and fails when flushed; a large
    // one fails while its image data is written.
    EXPECT_EQ(save_block_image({1.0f, 0.0f}, {2, 1}, "/dev/full").error(),
              "cannot flush image data: No space left on device");
    // The top bit of each step of a 32-bit linear congruential sequence picks 1.0 or 0.0. The
    // image therefore compresses poorly, and its data overruns the output buffer before the final
    // flush.
    BlockMap noise(512 * 512);
    std::uint32_t x = 1;
    for (float& v : noise) {
        x = x * 1664525u + 1013904223u;
        v = (x >> 31) ? 1.0f : 0.0f;
    }
    // Here the failure happens during the image data write, so the message names the path.
    EXPECT_EQ(save_block_image(noise, {512, 512}, "/dev/full").error(),
              "cannot save image to \"/dev/full\": No space left on device");
    // Devices are written in place.
    EXPECT_TRUE(save_block_image(noise, {512, 512}, "/dev/null"));
}

}  // namespace
