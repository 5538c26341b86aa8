/*
 * Checks field descriptions. for_each_member walks a type's fields tuple in declared order and
 * hands each descriptor and a live reference to its member, so writes reach the object.
 * field_count counts the entries. required sets the descriptor's required flag; field leaves it
 * false.
 */
#include "utils/fields.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
using namespace skarvelons::utils::fields;

struct Sample {
    int a = 1;
    float b = 2.0f;
    static constexpr std::string_view type_name = "Sample";
    static constexpr auto fields = std::tuple{required("a", &Sample::a), field("b", &Sample::b)};
};

TEST(Fields, WalksMembersInDeclaredOrder) {
    Sample s;
    std::vector<std::string> names;
    for_each_member(s, [&](const auto& f, auto& m) {
        names.emplace_back(f.name);
        // The cast keeps the assignment in the member's own type for both the int and the float
        // member.
        m = static_cast<std::remove_cvref_t<decltype(m)>>(m + 1);
    });
    EXPECT_EQ(names, (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(s.a, 2);
    EXPECT_FLOAT_EQ(s.b, 3.0f);
    static_assert(field_count<Sample>() == 2);
    EXPECT_TRUE(std::get<0>(Sample::fields).required);
    EXPECT_FALSE(std::get<1>(Sample::fields).required);
}
}  // namespace
