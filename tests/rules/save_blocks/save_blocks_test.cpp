// The save-blocks tool through the real executable: small configurations,
// the written PNG checked pixel by pixel, and every error as one log line.

#include <gtest/gtest.h>
#include <png.h>

#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/blocks/rng.hpp"
#include "rules/config/blocks/value_noise.hpp"
#include "rules/save_blocks.hpp"
#include "support/png.hpp"
#include "support/process.hpp"
#include "support/temp_dir.hpp"

namespace {
namespace fs = std::filesystem;
using skarvelons::test::read_file;
using skarvelons::test::read_png;
using skarvelons::test::run_skarvelons;
using skarvelons::test::TempDir;
using skarvelons::test::write_file;
using Env = std::map<std::string, std::optional<std::string>>;
using Picture = std::vector<std::string>;  // rows top first, '#' white, '.' black

// Environment for every run of the executable: SKARVELONS_LOG is given no value and
// SKARVELONS_LOG_STYLE is "never". This gives stderr the plain form that expect_error matches.
const Env env{{"SKARVELONS_LOG", std::nullopt}, {"SKARVELONS_LOG_STYLE", "never"}};

// Builds a one-line configuration with block size 1 and a w by h grid around the given ops. For
// example, config_text(2, 2, "Constant(1.0)") describes a 2 by 2 map of 1.0.
std::string config_text(unsigned w, unsigned h, const std::string& ops) {
    return "(world: (size: (100.0, 80.0)), blocks: (block_size: 1, grid_size: (" + std::to_string(w) + ", " +
           std::to_string(h) + "), ops: [" + ops + "]))\n";
}

// Ops that push a map of 0.0 with the given value on every '#' of a picture.
std::string picture_ops(const Picture& rows, const std::string& fill = "1.0") {
    // The Rects draw onto this Constant map, so the ops leave a single map on the stack.
    std::string ops = "Constant(0.0)";
    const int h = static_cast<int>(rows.size());
    for (int r = 0; r < h; ++r) {
        for (int x = 0; x < static_cast<int>(rows[r].size()); ++x) {
            if (rows[r][x] != '#') continue;
            // Pictures list rows top first, while map y counts up from the bottom, so row r
            // becomes y = h - 1 - r. In {"...", "#.."}, the '#' at r = 1, x = 0 becomes pos (0,
            // 0).
            ops += ", Rect(pos: (" + std::to_string(x) + ", " + std::to_string(h - 1 - r) +
                   "), size: (1, 1), fill: " + fill + ")";
        }
    }
    return ops;
}

// Ops that push a one-row map holding these values.
std::string row_ops(const std::vector<std::string>& values) {
    std::string ops = "Constant(0.0)";
    for (std::size_t x = 0; x < values.size(); ++x) {
        // Each value is drawn at block (x, 0), the only row of a one-row grid.
        ops += ", Rect(pos: (" + std::to_string(x) + ", 0), size: (1, 1), fill: " + values[x] + ")";
    }
    return ops;
}

Picture as_picture(const skarvelons::test::DecodedPng& png) {
    Picture out;
    for (const auto& row : png.rows) {
        std::string line;
        // Any grey other than 0 or 255 shows as '?', so a stray shade fails the picture comparison
        // instead of passing as black or white.
        for (auto v : row) line += v == 255 ? '#' : v == 0 ? '.' : '?';
        out.push_back(line);
    }
    return out;
}

// Fixture giving each test a fresh TempDir, plus helpers that write configs, run the tool, turn
// its output into a Picture and check one-line errors.
class SaveBlocks : public ::testing::Test {
protected:
    TempDir dir;

    std::string write_config(const std::string& name, const std::string& text) {
        const std::string p = dir.file(name);
        // Creates parent folders, so configs can sit in subfolders such as worlds/, against which
        // Image paths are resolved.
        fs::create_directories(fs::path(p).parent_path());
        write_file(p, text);
        return p;
    }

    skarvelons::test::ProcessResult save(const std::string& config, const std::string& output) {
        // Runs the executable's save-blocks command with the config after -c and the output after
        // -o.
        return run_skarvelons({"save-blocks", "-c", config, "-o", output}, env);
    }

    // Runs the tool and returns the picture it wrote.
    Picture render(unsigned w, unsigned h, const std::string& ops) {
        // Every call rewrites w.ron and out.png in the same folder, so a test that reads out.png
        // must do so before its next render.
        const std::string cfg = write_config("w.ron", config_text(w, h, ops));
        const std::string out = dir.file("out.png");
        auto r = save(cfg, out);
        // A good run exits with 0 and prints nothing on either stream.
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "");
        auto png = read_png(out);
        EXPECT_TRUE(png.ok);
        EXPECT_EQ(png.width, w);
        EXPECT_EQ(png.height, h);
        EXPECT_EQ(png.bit_depth, 8);
        EXPECT_EQ(png.colour_type, PNG_COLOR_TYPE_GRAY);
        EXPECT_EQ(png.chunks.front(), "IHDR");
        EXPECT_EQ(png.chunks.back(), "IEND");
        // Only IDAT chunks may lie between IHDR and IEND.
        for (std::size_t i = 1; i + 1 < png.chunks.size(); ++i) EXPECT_EQ(png.chunks[i], "IDAT");
        return as_picture(png);
    }

    // Runs the tool expecting failure: status 1, one error line with `message`.
    void expect_error(const std::string& config, const std::string& output, const std::string& message) {
        auto r = save(config, output);
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        // Matches the log prefix: a UTC timestamp with milliseconds, the ERROR level padded to a
        // fixed width and the program name in brackets. Because the regex is anchored with ^, the
        // match starts at offset 0.
        static const std::regex prefix(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z ERROR  skarvelons\] )");
        std::smatch m;
        ASSERT_TRUE(std::regex_search(r.err, m, prefix)) << r.err;
        // Whatever follows the prefix must be the message and one newline, so the error is exactly
        // one line and nothing else is logged.
        EXPECT_EQ(r.err.substr(m.length()), message + "\n");
    }
};

TEST_F(SaveBlocks, TopImageRowIsTheTopMapRow) {
    // The '#' in the lower picture row is drawn at map y = 0 and returns in the bottom image row.
    EXPECT_EQ(render(3, 2, picture_ops({"...", "#.."})), (Picture{"...", "#.."}));
    // Row 0 (bottom) 1.0, 0.0, -1.0; row 1 0.5, NaN, 2.0.
    EXPECT_EQ(render(3, 2,
                     "Constant(0.0), Rect(pos: (0, 0), size: (1, 1), fill: 1.0), "
                     "Rect(pos: (2, 0), size: (1, 1), fill: -1.0), Rect(pos: (0, 1), size: (1, 1), fill: 0.5), "
                     "Rect(pos: (1, 1), size: (1, 1), fill: NaN), Rect(pos: (2, 1), size: (1, 1), fill: 2.0)"),
              (Picture{"#.#", "#.."}));
}

TEST_F(SaveBlocks, Arithmetic) {
    // Lower map L = 1, -1, 1, 1 and top map R = -2, 2, 0.5, 0.
    const std::string both = row_ops({"1.0", "-1.0", "1.0", "1.0"}) + ", " + row_ops({"-2.0", "2.0", "0.5", "0.0"});
    // Each binary op combines the lower map L with the top map R as L op R. Sub's first column,
    // for example, is 1 - (-2) = 3, and Div's last is 1 / 0 = inf, which is white.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Add", ".###"},  // -1, 1, 1.5, 1
        {"Sub", "#.##"},  // 3, -3, 0.5, 1
        {"Mul", "..#."},  // -2, -2, 0.5, 0
        {"Div", "..##"},  // -0.5, -0.5, 2, inf
        {"Min", "..#."},  // -2, -1, 0.5, 0
        {"Max", "####"},  // 1, 2, 1, 1
    };
    for (const auto& [op, row] : cases) EXPECT_EQ(render(4, 1, both + ", " + op), Picture{row}) << op;

    // With one NaN the other value is taken; with two the result is empty.
    const std::string nans = row_ops({"NaN", "1.0", "NaN", "-1.0"}) + ", " + row_ops({"1.0", "NaN", "NaN", "NaN"});
    // Here L = NaN, 1, NaN, -1 and R = 1, NaN, NaN, NaN. Both Min and Max give 1, 1, NaN, -1, so
    // only the first two blocks are white.
    EXPECT_EQ(render(4, 1, nans + ", Min"), Picture{"##.."});
    EXPECT_EQ(render(4, 1, nans + ", Max"), Picture{"##.."});
    // 0 / 0 is NaN (empty), -1 / 0 is -inf (empty), 1 / 0 is inf (solid).
    EXPECT_EQ(render(3, 1, row_ops({"0.0", "-1.0", "1.0"}) + ", Constant(0.0), Div"), Picture{"..#"});
}

TEST_F(SaveBlocks, ConstantAndThreshold) {
    EXPECT_EQ(render(2, 2, "Constant(0.5)"), (Picture{"##", "##"}));
    // Negative zero is not above zero, so it is black, like NaN; infinity is white.
    EXPECT_EQ(render(2, 1, "Constant(-0.0)"), Picture{".."});
    EXPECT_EQ(render(2, 1, "Constant(NaN)"), Picture{".."});
    EXPECT_EQ(render(2, 1, "Constant(inf)"), Picture{"##"});
    // Threshold gives exactly 1.0 or 0.0: subtracting 0.5 keeps only the ones.
    EXPECT_EQ(render(5, 1, row_ops({"0.0001", "-5.0", "NaN", "0.0", "7.0"}) + ", Threshold, Constant(0.5), Sub"),
              Picture{"#...#"});
}

TEST_F(SaveBlocks, DuplicateAndRemoveWithNegativeIndexes) {
    // Stack: A (left column), B (middle), C (right).
    const std::string abc = picture_ops({"#.."}) + ", " + picture_ops({".#."}) + ", " + picture_ops({"..#"});
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Duplicate(-3)", "#.."}, {"Duplicate(-1)", "..#"}, {"Duplicate(1)", ".#."},
        {"Remove(-1)", ".#."},    {"Remove(-2), Add", "#.#"}, {"Remove(-3), Add", ".##"},
        {"Remove(0), Remove(0)", "..#"}, {"Duplicate(-2), Add, Add, Add", "###"},
    };
    for (const auto& [ops, row] : cases) EXPECT_EQ(render(3, 1, abc + ", " + ops), Picture{row}) << ops;
}

TEST_F(SaveBlocks, Flips) {
    // FlipHorizontal mirrors columns and FlipVertical mirrors rows. A one-row map under
    // FlipVertical and a one-column map under FlipHorizontal come back unchanged.
    EXPECT_EQ(render(3, 2, picture_ops({"...", "#.."}) + ", FlipHorizontal"), (Picture{"...", "..#"}));
    EXPECT_EQ(render(3, 2, picture_ops({"...", "#.."}) + ", FlipVertical"), (Picture{"#..", "..."}));
    EXPECT_EQ(render(3, 3, picture_ops({"##.", ".#.", "#.."}) + ", FlipVertical"), (Picture{"#..", ".#.", "##."}));
    EXPECT_EQ(render(3, 3, picture_ops({"##.", ".#.", "#.."}) + ", FlipHorizontal"), (Picture{".##", ".#.", "..#"}));
    EXPECT_EQ(render(3, 1, picture_ops({"#.."}) + ", FlipVertical"), Picture{"#.."});
    EXPECT_EQ(render(1, 3, picture_ops({"#", ".", "."}) + ", FlipHorizontal"), (Picture{"#", ".", "."}));
}

TEST_F(SaveBlocks, RectClipsWithoutOverflow) {
    // Every case draws on a 4 by 3 map of 0.0. Pos (-2, 0) with width 5 spans x = -2 to 2 and
    // keeps x = 0 to 2 of the bottom row. Pos (2, 1) with size 4 by 4 keeps the last two columns
    // of the top two rows. Zero or negative sizes draw nothing.
    const std::vector<std::pair<std::string, Picture>> cases = {
        {"Rect(pos: (-2, 0), size: (5, 1), fill: 1.0)", {"....", "....", "###."}},
        {"Rect(pos: (2, 1), size: (4, 4), fill: 1.0)", {"..##", "..##", "...."}},
        {"Rect(pos: (4, 0), size: (1, 1), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (1, 1), size: (0, 1), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (1, 1), size: (-1, -1), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (2147483647, 2147483647), size: (2147483647, 2147483647), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (-2147483648, 0), size: (2147483647, 1), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (-1, 2), size: (2147483647, 2147483647), fill: 1.0)", {"####", "....", "...."}},
        {"Rect(pos: (3, -2147483648), size: (1, 2147483647), fill: 1.0)", {"....", "....", "...."}},
        {"Rect(pos: (0, 0), size: (4, 3), fill: 1.0), Rect(pos: (1, 1), size: (2, 1), fill: -3.0)",
         {"####", "#..#", "####"}},
    };
    // Positions and sizes near the 32-bit limits must clip rather than wrap. Pos (-1, 2) with a
    // huge size fills the whole top row, while pos (2147483647, 2147483647) lies beyond the map
    // and draws nothing.
    for (const auto& [rect, picture] : cases) {
        EXPECT_EQ(render(4, 3, "Constant(0.0), " + rect), picture) << rect;
    }
}

// Subtracting the circle map from 1.2 keeps the blocks closer than 1.2 to the point, with (0.0,
// 0.0) at the centre block (2, 2) of a 5 by 5 grid. Its four neighbours at distance 1 are white,
// while the diagonals at about 1.41 are not. On the 4 by 4 grid the centre is (1.5, 1.5). The
// inner four blocks lie about 0.71 away, inside 0.75.
TEST_F(SaveBlocks, CircleMakesDiscs) {
    // A disc of radius 1.2 around the map centre, then around (1, 0).
    EXPECT_EQ(render(5, 5, "Constant(1.2), Circle((0.0, 0.0)), Sub"),
              (Picture{".....", "..#..", ".###.", "..#..", "....."}));
    // The offset (1.0, -1.0) moves the centre to block (3, 1), which is the fourth image row.
    EXPECT_EQ(render(5, 5, "Constant(1.2), Circle(Vec2(1.0, -1.0)), Sub"),
              (Picture{".....", ".....", "...#.", "..###", "...#."}));
    // On an even grid the centre lies between blocks.
    EXPECT_EQ(render(4, 4, "Constant(0.75), Circle((0.0, 0.0)), Sub"), (Picture{"....", ".##.", ".##.", "...."}));
}

TEST_F(SaveBlocks, WhiteNoiseInIndexOrder) {
    const std::string ops = "WhiteNoise(seed: 7), Constant(0.5), Sub";
    // Rendering twice with the same seed must give the same picture and the same file bytes.
    const Picture first = render(9, 5, ops);
    const std::string bytes = read_file(dir.file("out.png"));
    EXPECT_EQ(render(9, 5, ops), first);
    EXPECT_EQ(read_file(dir.file("out.png")), bytes);
    // The same draws computed here: index 0 is the bottom-left block.
    skarvelons::rules::config::blocks::BlockRng rng(7);
    Picture expected(5, std::string(9, '.'));
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 9; ++x) expected[4 - y][x] = rng.unit() > 0.5f ? '#' : '.';
    }
    EXPECT_EQ(first, expected);
    // A different seed must change the picture.
    EXPECT_NE(render(9, 5, "WhiteNoise(seed: 8), Constant(0.5), Sub"), first);
}

TEST_F(SaveBlocks, ValueNoiseAndMazeAreDeterministic) {
    // Covers the three level forms of value noise and two maze settings, one of them followed by
    // FillHoles.
    const std::vector<std::string> programs = {
        "ValueNoise(seed: 1, levels: Fractal(min: 2, scale: 2, octaves: 4)), Constant(0.5), Sub",
        "ValueNoise(seed: 2, levels: Sizes([3, 8])), Constant(0.5), Sub",
        "ValueNoise(seed: 3, levels: WeightedSizes([(4, 1.0), (16, 0.25)])), Constant(0.5), Sub",
        "Maze(seed: 3, wall_thickness: 2, open_thickness: 3, open_prob: 0.1, close_prob: 0.05)",
        "Maze(seed: 4, wall_thickness: 1, open_thickness: 1, open_prob: 0.0, close_prob: 0.0), FillHoles",
    };
    // Each program must render byte-identically twice and be neither all white nor all black.
    for (const auto& ops : programs) {
        const Picture a = render(33, 21, ops);
        const std::string bytes = read_file(dir.file("out.png"));
        EXPECT_EQ(render(33, 21, ops), a) << ops;
        EXPECT_EQ(read_file(dir.file("out.png")), bytes) << ops;
        EXPECT_NE(a, Picture(21, std::string(33, '#'))) << ops;
        EXPECT_NE(a, Picture(21, std::string(33, '.'))) << ops;
    }
    // The maze's bottom-left block is open.
    EXPECT_EQ(render(33, 21, programs[3]).back()[0], '.');

    // Value noise matches the generator run here.
    using namespace skarvelons::rules::config::blocks;
    // Runs value noise directly with the same seed and sizes as programs[1] on the 33 by 21 grid.
    // The result is indexed y * 33 + x, with y counted from the bottom.
    auto map = value_noise::generate(2, levels::Sizes{{skarvelons::utils::NonZeroU32::must(3),
                                                       skarvelons::utils::NonZeroU32::must(8)}},
                                     {33, 21});
    ASSERT_TRUE(map);
    Picture expected(21, std::string(33, '.'));
    for (int y = 0; y < 21; ++y) {
        for (int x = 0; x < 33; ++x) expected[20 - y][x] = (*map)[y * 33 + x] - 0.5f > 0.0f ? '#' : '.';
    }
    EXPECT_EQ(render(33, 21, programs[1]), expected);
}

TEST_F(SaveBlocks, FillHoles) {
    // '#' blocks hold 1.0 and '.' blocks 0.0. FillHoles keeps the largest four-connected empty
    // region and turns every other empty region solid.
    const std::vector<std::pair<Picture, Picture>> cases = {
        // The largest empty region survives.
        {{".....", "#####", "...##"}, {".....", "#####", "#####"}},
        // Four-way only: a diagonal contact makes two regions; on a tie the
        // region found later in map order (higher up) survives.
        {{".#", "#."}, {".#", "##"}},
        {{"....", "####", "...."}, {"....", "####", "####"}},
        // Pockets at the edge fill too; one region stays as it is.
        {{"..#...", "..#.#.", "###.#.", "....#."}, {"###...", "###.#.", "###.#.", "....#."}},
        {{"...", ".#.", "..."}, {"...", ".#.", "..."}},
        {{"##", "##"}, {"##", "##"}},
    };
    for (const auto& [in, out] : cases) {
        // The grid size is taken from the input picture itself.
        const unsigned w = static_cast<unsigned>(in[0].size()), h = static_cast<unsigned>(in.size());
        EXPECT_EQ(render(w, h, picture_ops(in) + ", FillHoles"), out) << in[0];
    }
    // Solid values stay as they were: 0.3 minus 0.5 is still empty.
    EXPECT_EQ(render(3, 1, picture_ops({"#.."}, "0.3") + ", FillHoles, Constant(0.5), Sub"), Picture{"..."});
}

TEST_F(SaveBlocks, ImageRelativeToTheConfiguration) {
    fs::create_directories(dir.path() / "worlds" / "pics");
    // The file's top row 0, 0, 9 becomes the top map row, and every non-zero grey, 9 or 1 here,
    // turns white.
    ASSERT_TRUE(skarvelons::test::write_grey_png(dir.file("worlds/pics/p.png"), {{0, 0, 9}, {1, 0, 0}}));
    // The config sits in worlds/, and the relative path pics/p.png is resolved against that
    // folder.
    const std::string cfg = write_config("worlds/w.ron", config_text(3, 2, "Image(\"pics/p.png\")"));
    const std::string out = dir.file("out.png");
    auto r = save(cfg, out);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(as_picture(read_png(out)), (Picture{"..#", "#.."}));
    // A raw string and an absolute path work as well.
    const std::string abs = write_config(
        "other/w.ron", config_text(3, 2, "Image(r\"" + dir.file("worlds/pics/p.png") + "\"), FlipVertical"));
    // The second config lives in other/ and names the image by absolute path in a raw string, so
    // the path does not depend on the config's folder.
    ASSERT_EQ(save(abs, out).status, 0);
    EXPECT_EQ(as_picture(read_png(out)), (Picture{"#..", "..#"}));
}

TEST_F(SaveBlocks, ImageErrors) {
    fs::create_directories(dir.path() / "worlds" / "pics");
    ASSERT_TRUE(skarvelons::test::write_grey_png(dir.file("worlds/pics/p.png"), {{0, 0, 9}, {1, 0, 0}}));
    // 18 bytes fill 3 by 2 RGB pixels of three bytes each. The 12 bytes below fill 3 by 2
    // greyscale pixels of two bytes each at 16-bit depth.
    ASSERT_TRUE(skarvelons::test::write_png(dir.file("worlds/pics/rgb.png"), 3, 2, PNG_COLOR_TYPE_RGB, 8,
                                            std::vector<std::uint8_t>(18)));
    ASSERT_TRUE(skarvelons::test::write_png(dir.file("worlds/pics/g16.png"), 3, 2, PNG_COLOR_TYPE_GRAY, 16,
                                            std::vector<std::uint8_t>(12)));
    write_file(dir.file("worlds/pics/text.png"), "not a picture");
    const std::string out = dir.file("out.png");
    const std::string prefix = "cannot generate config: failed executing operator ";
    struct Case {
        unsigned w, h;
        std::string path;
        std::string error;
    };
    // Each bad image fails operator 0 with its own reason. For the missing file, the message shows
    // the config folder joined with the relative path.
    const std::vector<Case> cases = {
        {4, 4, "pics/p.png", "image size of 3x2 doesn't match grid size of 4x4"},
        {3, 2, "pics/rgb.png", "expected Grayscale, got Rgb"},
        {3, 2, "pics/g16.png", "bit depth isn't eight"},
        {3, 2, "pics/none.png",
         "cannot load file \"" + (dir.path() / "worlds" / "pics/none.png").string() + "\": No such file or directory"},
    };
    for (const auto& c : cases) {
        const std::string cfg = write_config("worlds/w.ron", config_text(c.w, c.h, "Image(\"" + c.path + "\")"));
        expect_error(cfg, out, prefix + "Image(\"" + c.path + "\") at index 0: " + c.error);
    }
    const std::string cfg = write_config("worlds/w.ron", config_text(3, 2, "Image(\"pics/text.png\")"));
    auto r = save(cfg, out);
    EXPECT_EQ(r.status, 1);
    // Only the start of this message is fixed; the decoder's own wording after it is not checked.
    EXPECT_NE(r.err.find(prefix + "Image(\"pics/text.png\") at index 0: failed reading metadata: "), std::string::npos)
        << r.err;
    // A failed generation must not create the output file.
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(SaveBlocks, GeneratorErrors) {
    const std::string out = dir.file("out.png");
    const std::string p = "cannot generate config: ";
    const std::string f = p + "failed executing operator ";
    std::string many;
    // With 65 constants, the one at index 64 is pushed past the limit of 64 maps.
    for (int i = 0; i < 65; ++i) many += "Constant(1.0), ";
    // Rect needs a map already on the stack. Duplicate(-2) and Remove(3) both miss a one-map
    // stack. Octave counts of 0 and 101 lie outside 1 to 100. In the Sub, Sub case, Maze pushes
    // one map, the first Sub combines it with the Constant, and the second Sub then finds only one
    // operand.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", p + "cannot return block map, stack is empty"},
        {"Constant(1.0), Remove(0)", p + "cannot return block map, stack is empty"},
        {"Add", f + "Add at index 0: expected 2 operands, got 0"},
        {"Constant(1.0), Div", f + "Div at index 1: expected 2 operands, got 1"},
        {"Threshold", f + "Threshold at index 0: expected operand"},
        {"FillHoles", f + "FillHoles at index 0: expected operand"},
        {"FlipVertical", f + "FlipVertical at index 0: expected operand"},
        {"Rect(pos: (10, 4), size: (20, 3), fill: 1.0)",
         f + "Rect { pos: IVec2(10, 4), size: IVec2(20, 3), fill: 1.0 } at index 0: expected operand"},
        {"Constant(1.0), Duplicate(-2)", f + "Duplicate(-2) at index 1: index -2 is out of bounds with stack size of 1"},
        {"Constant(0.5), Remove(3)", f + "Remove(3) at index 1: index 3 is out of bounds with stack size of 1"},
        {"ValueNoise(seed: 1, levels: Fractal(min: 4, scale: 2, octaves: 101))",
         f + "ValueNoise { seed: 1, levels: Fractal { min: 4, scale: 2, octaves: 101 } } at index 0: too many "
             "octaves, got 101, need 0 < octaves \u2264 100"},
        {"ValueNoise(seed: 1, levels: Fractal(min: 4, scale: 2, octaves: 0))",
         f + "ValueNoise { seed: 1, levels: Fractal { min: 4, scale: 2, octaves: 0 } } at index 0: too many "
             "octaves, got 0, need 0 < octaves \u2264 100"},
        {"ValueNoise(seed: 1, levels: Fractal(min: 2147483648, scale: 2, octaves: 1))",
         f + "ValueNoise { seed: 1, levels: Fractal { min: 2147483648, scale: 2, octaves: 1 } } at index 0: "
             "overflow due to large octaves 1 and scale 2"},
        {"ValueNoise(seed: 1, levels: Sizes([]))",
         f + "ValueNoise { seed: 1, levels: Sizes([]) } at index 0: no levels provided"},
        {"ValueNoise(seed: 1, levels: WeightedSizes([]))",
         f + "ValueNoise { seed: 1, levels: WeightedSizes([]) } at index 0: no levels provided"},
        {"Maze(seed: 3, wall_thickness: 1025, open_thickness: 6, open_prob: 0.1, close_prob: 0.05)",
         f + "Maze { seed: 3, wall_thickness: 1025, open_thickness: 6, open_prob: 0.1, close_prob: 0.05 } at "
             "index 0: wall thickness too large, got 1025, expected at most 1024"},
        {"Maze(seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 0.6, close_prob: 0.5)",
         f + "Maze { seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 0.6, close_prob: 0.5 } at "
             "index 0: opening and closing probabilities must be non-negative and cannot sum to more than one, "
             "got open_prob = 0.6 and close_prob = 0.5"},
        {"Constant(1.0), Maze(seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 1.0, close_prob: 0.0), Sub, Sub",
         f + "Sub at index 3: expected 2 operands, got 1"},
        {many, f + "Constant(1.0) at index 64: stack overflow, the stack holds at most 64 maps"},
    };
    // The generator's messages straight from the tool's function (a process
    // start each would cost many seconds under the sanitizers); one case also
    // through the executable, which logs the same text as its one error line,
    // with the sign "≤" escaped.
    for (const auto& [ops, message] : cases) {
        // Calls save_blocks in process, which returns the text the executable would log; no case
        // may leave an output file.
        const std::string cfg = write_config("w.ron", config_text(8, 8, ops));
        auto r = skarvelons::rules::save_blocks(cfg, out);
        ASSERT_FALSE(r.has_value()) << ops;
        EXPECT_EQ(r.error(), message) << ops;
        EXPECT_FALSE(fs::exists(out)) << ops;
    }
    const auto& [ops, message] = cases[10];
    std::string logged = message;
    logged.replace(logged.find("\u2264"), std::string_view("\u2264").size(), "\\u{2264}");
    expect_error(write_config("w.ron", config_text(8, 8, ops)), out, logged);
    EXPECT_FALSE(fs::exists(out));
}

TEST_F(SaveBlocks, ConfigurationErrorsPassThrough) {
    const std::string out = dir.file("out.png");
    const std::string missing = dir.file("none.ron");
    auto r = save(missing, out);
    EXPECT_EQ(r.status, 1);
    // Only the path part is checked; the system's error text after it may vary.
    EXPECT_NE(r.err.find("] cannot read file \"" + missing + "\": "), std::string::npos) << r.err;
    // A block_size of 0 is refused while the config is read, and the error carries a position in
    // the file.
    const std::string bad = write_config("bad.ron", "(world: (size: (1.0, 1.0)), blocks: (block_size: 0, "
                                                    "grid_size: (1, 1), ops: []))");
    r = save(bad, out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("] invalid config file: 1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Expected a nonzero u32 but found the unsigned integer `0` instead"), std::string::npos)
        << r.err;
    EXPECT_FALSE(fs::exists(out));
    // Operators are read by name.
    r = save(write_config("c.ron", config_text(2, 2, "Constant(1.0), Bogus")), out);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("] invalid config file: 1:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("Unexpected variant named `Bogus` in enum `Op`, expected one of `Add`, `Sub`"),
              std::string::npos)
        << r.err;
}

TEST_F(SaveBlocks, OutputErrorsKeepAnExistingFile) {
    const std::string out = dir.file("out.png");
    write_file(out, "previous image");
    // Zero grid sides and an empty stack all fail before out.png is touched, so its old text
    // survives all three.
    expect_error(write_config("w0.ron", config_text(0, 4, "Constant(1.0)")), out,
                 "cannot write header of image: Zero width not allowed");
    expect_error(write_config("h0.ron", config_text(4, 0, "Constant(1.0)")), out,
                 "cannot write header of image: Zero height not allowed");
    expect_error(write_config("e.ron", config_text(4, 4, "")), out,
                 "cannot generate config: cannot return block map, stack is empty");
    EXPECT_EQ(read_file(out), "previous image");

    const std::string nowhere = dir.file("no/such/folder/out.png");
    // A missing parent folder fails at open time and is not created.
    expect_error(write_config("ok.ron", config_text(2, 2, "Constant(1.0)")), nowhere,
                 "cannot open \"" + nowhere + "\" for saving image: No such file or directory");

    // Writing to a full device fails in the data or when flushing.
    if (fs::exists("/dev/full")) {
        // ok.ron's 2 by 2 image fits the buffer and fails only at the flush. The 512 by 512 white
        // noise fails while its data is written.
        expect_error(dir.file("ok.ron"), "/dev/full", "cannot flush image data: No space left on device");
        expect_error(write_config("big.ron", config_text(512, 512, "WhiteNoise(seed: 1), Constant(0.5), Sub")),
                     "/dev/full", "cannot save image to \"/dev/full\": No space left on device");
    }

    // A working run replaces the file whole and leaves nothing else behind.
    write_file(out, std::string(50000, 'x'));
    // Reuses ok.ron, whose 2 by 2 map of 1.0 must replace the 50000-byte file.
    ASSERT_EQ(save(dir.file("ok.ron"), out).status, 0);
    EXPECT_EQ(as_picture(read_png(out)), (Picture{"##", "##"}));
    std::vector<std::string> names;
    // Lists everything except the .ron configs, so any temporary file left by a save would show up
    // here.
    for (const auto& e : fs::directory_iterator(dir.path())) {
        if (e.path().extension() != ".ron") names.push_back(e.path().filename().string());
    }
    EXPECT_EQ(names, std::vector<std::string>{"out.png"});
}

}  // namespace
