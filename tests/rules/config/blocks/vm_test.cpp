/*
 * Tests the stack machine behind BlockConfig::generate_map. Each operator pushes, removes or
 * changes whole block maps the size of the grid, and a run returns the map left on top. run builds
 * a config with block size 1 read from "worlds/test.ron", and push_map builds any per-block values
 * from a zero map and one-block rectangles. The tests cover error and operator texts, operand
 * order, NaN in Min and Max, stack indices, the depth limit, Threshold, Circle, Rect clipping,
 * flips, white noise, image paths and the grid size limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/blocks/rng.hpp"
#include "rules/config/blocks/vm.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
using skarvelons::utils::IVec2;
using skarvelons::utils::NonZeroU32;
using skarvelons::utils::UVec2;
using skarvelons::utils::Vec2;

const float nan = std::numeric_limits<float>::quiet_NaN();
const float inf = std::numeric_limits<float>::infinity();

// The config path places relative image paths under "worlds/", as the Image test's error text
// shows.
std::expected<BlockMap, std::string> run(UVec2 grid, std::vector<Op> ops) {
    BlockConfig c{NonZeroU32::must(1), grid, std::move(ops)};
    return c.generate_map("worlds/test.ron");
}

// A program that pushes the given values as a map, one per block.
std::vector<Op> push_map(const std::vector<float>& values, UVec2 grid) {
    // Built from a zero map with one-block rectangles.
    std::vector<Op> ops{op::Constant{0.0f}};
    // Value i lands on block (i % width, i / width). Rect changes the top map rather than pushing,
    // so the whole program leaves a single map on the stack.
    for (std::uint32_t i = 0; i < values.size(); ++i) {
        std::int32_t x = static_cast<std::int32_t>(i % grid.x), y = static_cast<std::int32_t>(i / grid.x);
        ops.push_back(op::Rect{IVec2{x, y}, IVec2{1, 1}, values[i]});
    }
    return ops;
}

std::vector<Op> concat(std::vector<Op> a, const std::vector<Op>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST(Vm, ErrorTexts) {
    struct Case {
        std::vector<Op> ops;
        std::string error;
    };
    // An empty final stack is reported without the operator prefix. A binary operator reports how
    // many operands it found, and bad indices are printed as given, down to the smallest 64-bit
    // value.
    const std::vector<Case> cases = {
        {{}, "cannot return block map, stack is empty"},
        {{op::Constant{1.0f}, op::Remove{0}}, "cannot return block map, stack is empty"},
        {{op::Add{}}, "failed executing operator Add at index 0: expected 2 operands, got 0"},
        {{op::Constant{1.0f}, op::Add{}}, "failed executing operator Add at index 1: expected 2 operands, got 1"},
        {{op::Constant{1.0f}, op::Max{}}, "failed executing operator Max at index 1: expected 2 operands, got 1"},
        {{op::Constant{1.0f}, op::Duplicate{-2}},
         "failed executing operator Duplicate(-2) at index 1: index -2 is out of bounds with stack size of 1"},
        {{op::Constant{1.0f}, op::Remove{1}},
         "failed executing operator Remove(1) at index 1: index 1 is out of bounds with stack size of 1"},
        {{op::Remove{std::numeric_limits<std::int64_t>::min()}},
         "failed executing operator Remove(-9223372036854775808) at index 0: index -9223372036854775808 is out "
         "of bounds with stack size of 0"},
        {{op::Threshold{}}, "failed executing operator Threshold at index 0: expected operand"},
        {{op::FillHoles{}}, "failed executing operator FillHoles at index 0: expected operand"},
        {{op::FlipHorizontal{}}, "failed executing operator FlipHorizontal at index 0: expected operand"},
        {{op::FlipVertical{}}, "failed executing operator FlipVertical at index 0: expected operand"},
        {{op::Rect{IVec2{10, 4}, IVec2{20, 3}, 1.0f}},
         "failed executing operator Rect { pos: IVec2(10, 4), size: IVec2(20, 3), fill: 1.0 } at index 0: "
         "expected operand"},
        // A later error still fails the whole run.
        {{op::Maze{3, NonZeroU32::must(1), NonZeroU32::must(1), 0.0f, 0.0f}, op::Sub{}},
         "failed executing operator Sub at index 1: expected 2 operands, got 1"},
    };
    for (const auto& c : cases) {
        auto r = run({4, 3}, c.ops);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), c.error);
    }
}

TEST(Vm, OperatorTexts) {
    struct Case {
        Op op;
        std::string text;
    };
    // Floats print in their shortest form, with ".0" added to whole numbers, exponent form for
    // very large or small values, and NaN and -inf by name; Image strings are escaped with
    // backslashes.
    const std::vector<Case> cases = {
        {op::FillHoles{}, "FillHoles"},
        {op::Constant{0.5f}, "Constant(0.5)"},
        {op::Constant{-0.0f}, "Constant(-0.0)"},
        {op::Constant{1e20f}, "Constant(1e20)"},
        {op::Constant{1.5e-7f}, "Constant(1.5e-7)"},
        {op::Constant{nan}, "Constant(NaN)"},
        {op::Constant{-inf}, "Constant(-inf)"},
        {op::Duplicate{-1}, "Duplicate(-1)"},
        {op::Circle{Vec2{0.0f, 0.0f}}, "Circle(Vec2(0.0, 0.0))"},
        {op::Image{"maps/a \"b\"\\\n.png"}, R"(Image("maps/a \"b\"\\\n.png"))"},
        {op::Rect{IVec2{10, 4}, IVec2{20, 3}, 1.0f}, "Rect { pos: IVec2(10, 4), size: IVec2(20, 3), fill: 1.0 }"},
        {op::WhiteNoise{7}, "WhiteNoise { seed: 7 }"},
        {op::Maze{3, NonZeroU32::must(2), NonZeroU32::must(6), 0.1f, 0.05f},
         "Maze { seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 0.1, close_prob: 0.05 }"},
        {op::ValueNoise{1, levels::Fractal{NonZeroU32::must(4), NonZeroU32::must(2), 5}},
         "ValueNoise { seed: 1, levels: Fractal { min: 4, scale: 2, octaves: 5 } }"},
        {op::ValueNoise{1, levels::Sizes{{NonZeroU32::must(8), NonZeroU32::must(16), NonZeroU32::must(64)}}},
         "ValueNoise { seed: 1, levels: Sizes([8, 16, 64]) }"},
        {op::ValueNoise{1, levels::WeightedSizes{{{NonZeroU32::must(8), 1.0f}, {NonZeroU32::must(32), 0.25f}}}},
         "ValueNoise { seed: 1, levels: WeightedSizes([(8, 1.0), (32, 0.25)]) }"},
    };
    for (const auto& c : cases) EXPECT_EQ(op_text(c.op), c.text);
}

TEST(Vm, ArithmeticTakesLowerMinusTop) {
    struct Case {
        Op op;
        float expected;
    };
    const std::vector<Case> cases = {
        {op::Add{}, 7.0f}, {op::Sub{}, -3.0f}, {op::Mul{}, 10.0f},
        {op::Div{}, 0.4f}, {op::Min{}, 2.0f},  {op::Max{}, 5.0f},
    };
    for (const auto& c : cases) {
        // The lower map 2 is the left operand and the top map 5 the right one: Sub gives 2 - 5 =
        // -3 and Div gives 2 / 5 = 0.4.
        auto r = run({3, 2}, {op::Constant{2.0f}, op::Constant{5.0f}, c.op});
        ASSERT_TRUE(r.has_value());
        EXPECT_EQ(*r, BlockMap(6, c.expected)) << op_text(c.op);
    }
    // Division by a zero map follows IEEE floats and gives infinity rather than an error.
    auto div0 = run({1, 1}, {op::Constant{1.0f}, op::Constant{0.0f}, op::Div{}});
    EXPECT_EQ((*div0)[0], inf);
}

TEST(Vm, MinMaxTakeTheNumberBesideNaN) {
    const UVec2 grid{4, 1};
    // Where one side is NaN, both Min and Max return the other number; only NaN on both sides
    // gives NaN.
    const std::vector<float> l{nan, 1.0f, nan, 3.0f};
    const std::vector<float> r{2.0f, nan, nan, -1.0f};
    auto min = run(grid, concat(concat(push_map(l, grid), push_map(r, grid)), {op::Min{}}));
    auto max = run(grid, concat(concat(push_map(l, grid), push_map(r, grid)), {op::Max{}}));
    ASSERT_TRUE(min && max);
    EXPECT_EQ((*min)[0], 2.0f);
    EXPECT_EQ((*min)[1], 1.0f);
    EXPECT_TRUE(std::isnan((*min)[2]));
    EXPECT_EQ((*min)[3], -1.0f);
    EXPECT_EQ((*max)[0], 2.0f);
    EXPECT_EQ((*max)[1], 1.0f);
    EXPECT_TRUE(std::isnan((*max)[2]));
    EXPECT_EQ((*max)[3], 3.0f);
}

// Non-negative indices count from the bottom (0) and negative ones from the top (-1). Remove(1) of
// 1, 2, 3 leaves 1, 3; Remove(-1) then leaves 1; Remove(-2) of 1, 2 leaves 2.
TEST(Vm, StackIndices) {
    // Remove(1) of 1, 2, 3 leaves 1 and 3 with 3 on top.
    auto r = run({2, 2}, {op::Constant{1.0f}, op::Constant{2.0f}, op::Constant{3.0f}, op::Remove{1}});
    EXPECT_EQ(*r, BlockMap(4, 3.0f));
    r = run({2, 2}, {op::Constant{1.0f}, op::Constant{2.0f}, op::Constant{3.0f}, op::Remove{1}, op::Remove{-1}});
    EXPECT_EQ(*r, BlockMap(4, 1.0f));
    r = run({2, 2}, {op::Constant{1.0f}, op::Constant{2.0f}, op::Remove{-2}});
    EXPECT_EQ(*r, BlockMap(4, 2.0f));
    for (std::int64_t i : {0, -1}) {
        // Runs the machine directly: execute_op handles one operator, and stack() lists the maps
        // bottom first. With one map, Duplicate(0) and Duplicate(-1) both copy it on top.
        vm::Vm m("", {2, 2}, 4);
        ASSERT_TRUE(m.execute_op(op::Constant{1.5f}));
        ASSERT_TRUE(m.execute_op(op::Duplicate{i}));
        ASSERT_EQ(m.stack().size(), 2u);
        EXPECT_EQ(m.stack()[1], BlockMap(4, 1.5f));
    }
    // Duplicate(0) copies the bottom map, not the top.
    r = run({1, 1}, {op::Constant{1.0f}, op::Constant{2.0f}, op::Duplicate{0}});
    EXPECT_EQ(*r, BlockMap(1, 1.0f));
}

TEST(Vm, StackDepthIsBounded) {
    // 64 Constants fill the stack exactly. Every pushing operator at index 64 fails with the
    // overflow message; the missing image file is never reported, so the depth check comes first.
    std::vector<Op> ops(vm::max_stack_depth, op::Constant{1.0f});
    EXPECT_TRUE(run({2, 2}, ops).has_value());
    const std::string full = "stack overflow, the stack holds at most 64 maps";
    for (Op extra : std::vector<Op>{op::Constant{1.0f}, op::Duplicate{0}, op::WhiteNoise{1},
                                    op::Circle{}, op::Image{"missing.png"},
                                    op::Maze{1, NonZeroU32::must(1), NonZeroU32::must(1), 0.0f, 0.0f}}) {
        auto more = ops;
        more.push_back(extra);
        auto r = run({2, 2}, more);
        ASSERT_FALSE(r.has_value());
        EXPECT_EQ(r.error(), "failed executing operator " + op_text(extra) + " at index 64: " + full);
    }
    // A bad index is still reported as such on a full stack.
    ops.push_back(op::Duplicate{64});
    EXPECT_EQ(run({2, 2}, ops).error(),
              "failed executing operator Duplicate(64) at index 64: index 64 is out of bounds with stack size of 64");
}

TEST(Vm, ThresholdAndConstant) {
    const UVec2 grid{6, 1};
    // Threshold gives 1 only for values above zero. Zero, -0, negatives and NaN give 0, and -0
    // comes out as +0.
    auto r = run(grid, concat(push_map({0.0f, -0.0f, -1.0f, nan, 0.0001f, inf}, grid), {op::Threshold{}}));
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, (BlockMap{0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 1.0f}));
    EXPECT_FALSE(std::signbit((*r)[1]));
}

TEST(Vm, CircleIsDistanceFromCentreOffset) {
    // On a 4 x 3 grid the centre is (2, 1.5). Block (0, 0) has its centre at (0.5, 0.5), giving
    // sqrt(1.5² + 1²), and block (2, 1) is 0.5 away.
    auto r = run({4, 3}, {op::Circle{Vec2{0.0f, 0.0f}}});
    ASSERT_TRUE(r);
    EXPECT_FLOAT_EQ((*r)[0], std::sqrt(1.5f * 1.5f + 1.0f * 1.0f));
    EXPECT_EQ((*r)[1 * 4 + 2], 0.5f);
    // Off-centre point: block (3, 2) centre is (1.5, 1.0) from the map centre.
    r = run({4, 3}, {op::Circle{Vec2{1.5f, 1.0f}}});
    EXPECT_EQ((*r)[2 * 4 + 3], 0.0f);
    EXPECT_EQ((*r)[2 * 4 + 0], 3.0f);
}

// Lists (x, y) of every nonzero block in index order.
std::vector<std::pair<int, int>> set_blocks(const BlockMap& m, UVec2 grid) {
    std::vector<std::pair<int, int>> out;
    for (std::uint32_t i = 0; i < m.size(); ++i) {
        if (m[i] != 0.0f) out.emplace_back(i % grid.x, i / grid.x);
    }
    return out;
}

TEST(Vm, RectClipsToTheGrid) {
    using P = std::vector<std::pair<int, int>>;
    const std::int32_t big = std::numeric_limits<std::int32_t>::max();
    const std::int32_t small = std::numeric_limits<std::int32_t>::min();
    struct Case {
        UVec2 grid;
        op::Rect rect;
        P set;
    };
    // A rectangle covers pos to pos + size, excluding the far edge, clipped to the grid; a size
    // that is zero or negative on either axis covers nothing. With pos -1 and size 2^31 - 1 the
    // far edge reaches 2^31 - 2, so the whole row of the 3 x 1 grid is set.
    const std::vector<Case> cases = {
        {{10, 3}, {{-2, 0}, {5, 1}, 1.0f}, {{0, 0}, {1, 0}, {2, 0}}},
        {{10, 10}, {{8, 8}, {4, 4}, 1.0f}, {{8, 8}, {9, 8}, {8, 9}, {9, 9}}},
        {{10, 10}, {{10, 0}, {4, 4}, 1.0f}, {}},
        {{10, 10}, {{-5, -5}, {5, 5}, 1.0f}, {}},
        {{4, 4}, {{1, 1}, {0, 2}, 1.0f}, {}},
        {{4, 4}, {{1, 1}, {-2, 2}, 1.0f}, {}},
        // Sums past the 32-bit range neither wrap nor fail.
        {{3, 2}, {{big, big}, {big, big}, 1.0f}, {}},
        {{3, 2}, {{2, 1}, {big, big}, 1.0f}, {{2, 1}}},
        {{3, 1}, {{small, 0}, {big, 1}, 1.0f}, {}},
        {{3, 1}, {{-1, small}, {big, big}, 1.0f}, {}},
        {{3, 1}, {{-1, -1}, {big, big}, 1.0f}, {{0, 0}, {1, 0}, {2, 0}}},
    };
    for (const auto& c : cases) {
        auto r = run(c.grid, {op::Constant{0.0f}, c.rect});
        ASSERT_TRUE(r) << r.error();
        EXPECT_EQ(set_blocks(*r, c.grid), c.set) << op_text(c.rect);
    }
}

TEST(Vm, Flips) {
    const UVec2 grid{3, 3};
    const std::vector<float> v{0, 1, 2, 3, 4, 5, 6, 7, 8};
    // FlipHorizontal reverses each row and FlipVertical reverses the row order. A single row or
    // column is left unchanged by the flip along its short side, and both flips together give 4,
    // 3, 2, 1 on 2 x 2.
    auto h = run(grid, concat(push_map(v, grid), {op::FlipHorizontal{}}));
    EXPECT_EQ(*h, (BlockMap{2, 1, 0, 5, 4, 3, 8, 7, 6}));
    auto vflip = run(grid, concat(push_map(v, grid), {op::FlipVertical{}}));
    EXPECT_EQ(*vflip, (BlockMap{6, 7, 8, 3, 4, 5, 0, 1, 2}));

    const UVec2 row{4, 1};
    auto one_row = run(row, concat(push_map({1, 2, 3, 4}, row), {op::FlipVertical{}}));
    EXPECT_EQ(*one_row, (BlockMap{1, 2, 3, 4}));
    const UVec2 col{1, 4};
    auto one_col = run(col, concat(push_map({1, 2, 3, 4}, col), {op::FlipHorizontal{}}));
    EXPECT_EQ(*one_col, (BlockMap{1, 2, 3, 4}));
    const UVec2 even{2, 2};
    auto both = run(even, concat(push_map({1, 2, 3, 4}, even), {op::FlipHorizontal{}, op::FlipVertical{}}));
    EXPECT_EQ(*both, (BlockMap{4, 3, 2, 1}));
}

TEST(Vm, WhiteNoise) {
    auto a = run({16, 16}, {op::WhiteNoise{0}});
    auto b = run({16, 16}, {op::WhiteNoise{0}});
    auto c = run({16, 16}, {op::WhiteNoise{1}});
    ASSERT_TRUE(a && b && c);
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *c);
    // Values lie in [0, 1). Each block takes one next_u32 in index order, and its low 24 bits are
    // divided by 2^24.
    for (float v : *a) {
        EXPECT_GE(v, 0.0f);
        EXPECT_LT(v, 1.0f);
    }
    // Index order with the low 24 bits of each output.
    BlockRng rng(0);
    for (int i = 0; i < 4; ++i) {
        const std::uint32_t x = rng.next_u32();
        EXPECT_EQ((*a)[i], static_cast<float>(x & 0xffffff) / 16777216.0f);
    }
}

TEST(Vm, ImageResolvesAgainstTheConfigFolder) {
    // The error names the joined path: relative paths go under the folder,
    // absolute ones replace it.
    auto r = run({2, 2}, {op::Image{"pics/none.png"}});
    ASSERT_FALSE(r);
    // "worlds/test.ron" joined with "pics/none.png" gives "worlds/pics/none.png"; an absolute path
    // is used unchanged, and a config with no folder leaves "x.png" as it is.
    EXPECT_EQ(r.error(), "failed executing operator Image(\"pics/none.png\") at index 0: cannot load file "
                         "\"worlds/pics/none.png\": No such file or directory");
    r = run({2, 2}, {op::Image{"/nonexistent/x.png"}});
    EXPECT_EQ(r.error(), "failed executing operator Image(\"/nonexistent/x.png\") at index 0: cannot load file "
                         "\"/nonexistent/x.png\": No such file or directory");
    BlockConfig bare{NonZeroU32::must(1), {2, 2}, {op::Image{"x.png"}}};
    EXPECT_EQ(bare.generate_map("config.ron").error(),
              "failed executing operator Image(\"x.png\") at index 0: cannot load file \"x.png\": No such file or "
              "directory");
}

TEST(Vm, OversizedGridIsRefused) {
    // 65536 * 65536 = 2^32 is one more than the largest u32, so the run is refused before any
    // operator runs, without the operator prefix.
    auto r = run({65536, 65536}, {op::Constant{1.0f}});
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error(), "grid size of 65536x65536 has more than 4294967295 blocks");
}

}  // namespace
