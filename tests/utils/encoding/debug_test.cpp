/*
 * Checks the text of debug::to_string. Floats always show a fraction or an exponent. Containers,
 * optionals, strings and pairs print in a bracketed debug form.
 */
#include "utils/debug/debug.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace {
namespace debug = skarvelons::utils::debug;

TEST(Debug, FloatsLookLikeNumbersWithFractions) {
    struct Case {
        float v;
        const char* want;
    };
    // Whole values gain ".0". Extreme magnitudes switch to an exponent with no plus sign or
    // padding ("1e-7", "1.5e16"). Digits are the shortest that read back, so 0.70710677 keeps
    // eight digits.
    const Case cases[] = {
        {0.0f, "0.0"},       {-0.0f, "-0.0"},        {1.0f, "1.0"},     {100.0f, "100.0"},
        {0.5f, "0.5"},       {0.1f, "0.1"},          {1e-7f, "1e-7"},   {1.5e16f, "1.5e16"},
        {0.0001f, "0.0001"}, {0.70710677f, "0.70710677"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(debug::to_string(c.v), c.want);
    // The double 0.1 also prints "0.1", so the shortest form holds for doubles too.
    EXPECT_EQ(debug::to_string(0.1), "0.1");
}

TEST(Debug, ContainersAndTexts) {
    EXPECT_EQ(debug::to_string(std::vector<int>{1, -2}), "[1, -2]");
    EXPECT_EQ(debug::to_string(std::map<int, bool>{{1, true}}), "{1: true}");
    EXPECT_EQ(debug::to_string(std::optional<unsigned>{}), "None");
    EXPECT_EQ(debug::to_string(std::optional<unsigned>{3}), "Some(3)");
    EXPECT_EQ(debug::to_string(std::string("a\"b\\\n\x01")), "\"a\\\"b\\\\\\n\\u{1}\"");
    EXPECT_EQ(debug::to_string(std::pair<int, float>{1, 2.0f}), "(1, 2.0)");
}
}  // namespace
