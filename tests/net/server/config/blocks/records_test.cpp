/*
 * Checks the reflected descriptions of the block config records: the names of each variant's
 * alternatives in declared order, the variants' type names, the field names and required flags of
 * BlockConfig and op::Maze, which records are tuple records and how many fields they have, and
 * NonZeroU32's expected text and its rejection of zero.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "net/server/config/blocks/block_config.hpp"

namespace {
using namespace skarvelons::net::server::config::blocks;
namespace fields = skarvelons::utils::fields;

// The pack expansion reads each alternative's static variant_name in the order the variant
// declares them.
template <class V, std::size_t... I>
std::vector<std::string> variant_names(std::index_sequence<I...>) {
    return {std::string(std::variant_alternative_t<I, V>::variant_name)...};
}

TEST(BlockRecords, OperatorVariantsInReaderOrder) {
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
    // Fields are visited in declared order; a single optional field turns all_required false.
    fields::for_each_field<BlockConfig>([&](const auto& f) {
        keys.emplace_back(f.name);
        all_required = all_required && f.required;
    });
    EXPECT_EQ(keys, (std::vector<std::string>{"block_size", "grid_size", "ops"}));
    EXPECT_TRUE(all_required);
    EXPECT_EQ(BlockConfig::type_name, "Blocks");

    keys.clear();
    fields::for_each_field<op::Maze>([&](const auto& f) { keys.emplace_back(f.name); });
    EXPECT_EQ(keys, (std::vector<std::string>{"seed", "wall_thickness", "open_thickness",
                                              "open_prob", "close_prob"}));
    // Checked at compile time: Constant is a tuple record with one field, Rect is not a tuple
    // record, and Add has no fields.
    static_assert(fields::TupleRecord<op::Constant> && fields::field_count<op::Constant>() == 1);
    static_assert(!fields::TupleRecord<op::Rect> && fields::field_count<op::Add>() == 0);
    EXPECT_EQ(skarvelons::utils::NonZeroU32::expected_text, "a nonzero u32");
    // Zero gives an empty result instead of a value.
    EXPECT_FALSE(skarvelons::utils::NonZeroU32::try_from(0).has_value());
}
}  // namespace
