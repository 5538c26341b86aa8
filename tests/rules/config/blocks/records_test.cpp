/*
 * Checks the compile-time descriptions of the block config records and how they are read from the
 * text notation. The descriptions cover variant names in declaration order, field names with their
 * required flags, tuple and named records, and NonZeroU32's refusal of zero. Reading covers the
 * full operator set from notation::from_bytes, the op_text rendering of each result, and the exact
 * refusal messages with their line and column positions.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rules/config/blocks/block_config.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
namespace fields = skarvelons::utils::fields;

// Expands the index sequence into one static variant_name per alternative, so the list follows the
// std::variant's own alternative order.
template <class V, std::size_t... I>
std::vector<std::string> variant_names(std::index_sequence<I...>) {
    return {std::string(std::variant_alternative_t<I, V>::variant_name)...};
}

TEST(BlockRecords, OperatorVariantsInReaderOrder) {
    // The same order appears in the reader's "expected one of" list checked at the end of
    // ReaderRefusals.
    auto names = variant_names<Op>(std::make_index_sequence<std::variant_size_v<Op>>{});
    EXPECT_EQ(names, (std::vector<std::string>{
                         "Add", "Sub", "Mul", "Div", "Min", "Max", "Constant", "WhiteNoise",
                         "ValueNoise", "Maze", "Circle", "Rect", "Image", "FillHoles", "Threshold",
                         "FlipHorizontal", "FlipVertical", "Duplicate", "Remove"}));
    auto levels = variant_names<ValueNoiseLevels>(
        std::make_index_sequence<std::variant_size_v<ValueNoiseLevels>>{});
    EXPECT_EQ(levels, (std::vector<std::string>{"Fractal", "Sizes", "WeightedSizes"}));
    EXPECT_EQ(fields::VariantDescription<Op>::type_name, "Op");
    EXPECT_EQ(fields::VariantDescription<ValueNoiseLevels>::type_name, "ValueNoiseLevels");
}

TEST(BlockRecords, KeysInDeclaredOrderAllRequired) {
    std::vector<std::string> keys;
    bool all_required = true;
    // for_each_field visits fields in declaration order; all_required stays true only if every
    // field's required flag is set.
    fields::for_each_field<BlockConfig>([&](const auto& f) {
        keys.emplace_back(f.name);
        all_required = all_required && f.required;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"block_size", "grid_size", "ops"}));
    EXPECT_TRUE(all_required);
    EXPECT_EQ(BlockConfig::type_name, "Blocks");

    keys.clear();
    // Maze's keys come out in the same order as the positional arguments of op::Maze used in the
    // maze tests.
    fields::for_each_field<op::Maze>([&](const auto& f) { keys.emplace_back(f.name); });
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "wall_thickness", "open_thickness",
                                              "open_prob", "close_prob"}));
    // Constant is a tuple record with one field, Rect is a named record, and Add has no fields.
    static_assert(fields::TupleRecord<op::Constant> && fields::field_count<op::Constant>() == 1);
    static_assert(!fields::TupleRecord<op::Rect> && fields::field_count<op::Add>() == 0);
    EXPECT_EQ(skarvelons::utils::NonZeroU32::expected_text, "a nonzero u32");
    // try_from refuses zero with an empty result; expected_text is the wording used in the
    // reader's refusal messages.
    EXPECT_FALSE(skarvelons::utils::NonZeroU32::try_from(0).has_value());
}
}  // namespace

#include "utils/notation/reader.hpp"

namespace {
using namespace skarvelons::rules::config::blocks;
namespace notation = skarvelons::utils::notation;

TEST(BlockRecords, ReadFromTheNotation) {
    // The input mixes named records such as Blocks(...) and Maze(...), tuple records such as
    // UVec2(40, 30) and Constant(0.5), untyped tuples such as (0.0, -1.5), and a trailing comma
    // after the last operator.
    auto c = notation::from_bytes<BlockConfig>(R"(Blocks(block_size: 3, grid_size: UVec2(40, 30), ops: [
        Add, Sub, Mul, Div, Min, Max, Constant(0.5), WhiteNoise(seed: 7),
        ValueNoise(seed: 1, levels: Fractal(min: 4, scale: 2, octaves: 5)),
        ValueNoise(seed: 2, levels: Sizes([8, 16, 64])),
        ValueNoise(seed: 3, levels: WeightedSizes([(8, 1.0), (32, 0.25)])),
        Maze(seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 0.1, close_prob: 0.05),
        Circle((0.0, -1.5)), Rect(pos: (10, -4), size: (20, 3), fill: 1.0), Image("maps/a.png"),
        FillHoles, Threshold, FlipHorizontal, FlipVertical, Duplicate(-1), Remove(0),
    ]))");
    ASSERT_TRUE(c) << c.error().display();
    EXPECT_EQ(c->block_size.get(), 3u);
    EXPECT_EQ(c->grid_size, (skarvelons::utils::UVec2{40, 30}));
    std::vector<std::string> texts;
    for (const auto& op : c->ops) texts.push_back(op_text(op));
    // op_text prints named records with braces and "key: value" pairs and tuple records with
    // parentheses. Vectors get their type name, as in Vec2(0.0, -1.5), and whole floats keep ".0",
    // as in 1.0.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "Add", "Sub", "Mul", "Div", "Min", "Max", "Constant(0.5)", "WhiteNoise { seed: 7 }",
                         "ValueNoise { seed: 1, levels: Fractal { min: 4, scale: 2, octaves: 5 } }",
                         "ValueNoise { seed: 2, levels: Sizes([8, 16, 64]) }",
                         "ValueNoise { seed: 3, levels: WeightedSizes([(8, 1.0), (32, 0.25)]) }",
                         "Maze { seed: 3, wall_thickness: 2, open_thickness: 6, open_prob: 0.1, close_prob: 0.05 }",
                         "Circle(Vec2(0.0, -1.5))", "Rect { pos: IVec2(10, -4), size: IVec2(20, 3), fill: 1.0 }",
                         "Image(\"maps/a.png\")", "FillHoles", "Threshold", "FlipHorizontal", "FlipVertical",
                         "Duplicate(-1)", "Remove(0)"}));
}

TEST(BlockRecords, ReaderRefusals) {
    struct Case {
        std::string text;
        std::string error;
    };
    // The top record may leave out its name. Positions are line:column counted from 1; in the
    // first case the `0` is at column 14 and the error at column 15, just past it. A missing field
    // is reported at the closing parenthesis of its record.
    const std::vector<Case> cases = {
        {"(block_size: 0, grid_size: (1, 1), ops: [])",
         "1:15: Expected a nonzero u32 but found the unsigned integer `0` instead"},
        {"(block_size: 1, grid_size: (1, 1), ops: [Maze(seed: 1, wall_thickness: 0, open_thickness: 1, "
         "open_prob: 0.0, close_prob: 0.0)])",
         "1:73: Expected a nonzero u32 but found the unsigned integer `0` instead"},
        {"(block_size: 1, grid_size: (1, 1), ops: [ValueNoise(seed: 1, levels: Sizes([4, 0]))])",
         "1:81: Expected a nonzero u32 but found the unsigned integer `0` instead"},
        {"(block_size: 1, grid_size: (1, 1))", "1:34: Unexpected missing field `ops` in `Blocks`"},
        {"(block_size: 1, grid_size: (1, 1), ops: [], seed: 1)",
         "1:49: Unexpected field named `seed` in `Blocks`, expected one of `block_size`, `grid_size`, `ops` instead"},
        {"(block_size: 1, grid_size: (1, 1), ops: [Rect(pos: (0, 0), fill: 1.0)])",
         "1:69: Unexpected missing field `size` in `Rect`"},
    };
    for (const auto& c : cases) {
        auto r = notation::from_bytes<BlockConfig>(c.text);
        ASSERT_FALSE(r) << c.text;
        EXPECT_EQ(r.error().display(), c.error) << c.text;
    }
    // The unknown variant message is searched for rather than compared whole, so any position
    // prefix in display() does not matter.
    auto unknown = notation::from_bytes<BlockConfig>("(block_size: 1, grid_size: (1, 1), ops: [Noise])");
    ASSERT_FALSE(unknown);
    EXPECT_NE(unknown.error().display().find(
                  "Unexpected variant named `Noise` in enum `Op`, expected one of `Add`, `Sub`, `Mul`, `Div`, `Min`, "
                  "`Max`, `Constant`, `WhiteNoise`, `ValueNoise`, `Maze`, `Circle`, `Rect`, `Image`, `FillHoles`, "
                  "`Threshold`, `FlipHorizontal`, `FlipVertical`, `Duplicate`, `Remove` instead"),
              std::string::npos)
        << unknown.error().display();
}
}  // namespace
