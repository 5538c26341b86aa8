/*
 * Checks that Colour::try_from reads every entry of NAMES and the "#" followed by six hexadecimal
 * digits form, and that each bad text fails with the exact error message shown. Names must match
 * exactly, and a hex colour without its "#" is read as a name.
 */
#include "world/colour.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
using skarvelons::world::colour::Colour;
using skarvelons::world::colour::NAMES;

// Each table entry must round-trip through try_from to its own colour, so a name added to NAMES
// without parser support fails here.
TEST(Colour, NamesTable) {
    for (const auto& n : NAMES) {
        auto c = Colour::try_from(n.name);
        ASSERT_TRUE(c.has_value()) << n.name;
        EXPECT_EQ(*c, n.colour);
    }
    EXPECT_EQ(*Colour::try_from("red"), Colour(255, 63, 31));
    EXPECT_EQ(*Colour::try_from("lightgrey"), Colour(191, 191, 191));
}

TEST(Colour, TextForms) {
    struct Case {
        std::string text;
        // An empty message marks a case that must parse, and only then is `want` compared.
        std::string error;  // empty: expect `want`
        Colour want{};
    };
    // Length is checked before the digits, so "#red" gets the length error. Length counts bytes,
    // so a two-byte sequence plus four digits passes the length check and fails as invalid
    // hexadecimal. A plus sign leading the first pair is accepted ("+f" reads as 15), but a minus,
    // a doubled plus or a plus in second place is rejected.
    const Case cases[] = {
        {"#FF8000", "", {255, 128, 0}},
        {"#ff8000", "", {255, 128, 0}},
        {"#+f0000", "", {15, 0, 0}},
        {"#000000", "", {0, 0, 0}},
        {"Red", "unknown colour"},
        {" red", "unknown colour"},
        {"red ", "unknown colour"},
        {"ff8000", "unknown colour"},
        {"", "unknown colour"},
        {"#ff800", "expected six hexadecimal digits"},
        {"#ff80000", "expected six hexadecimal digits"},
        {"#", "expected six hexadecimal digits"},
        {"#red", "expected six hexadecimal digits"},
        {"#gg0000", "invalid hexadecimal"},
        {"#-10000", "invalid hexadecimal"},
        {"#++0000", "invalid hexadecimal"},
        {"#0+0000", "invalid hexadecimal"},
        {"#\xC3\xA9" "0000", "invalid hexadecimal"},
        {"#0\xC3\xA9" "000", "invalid hexadecimal"},
    };
    for (const auto& c : cases) {
        auto got = Colour::try_from(c.text);
        if (c.error.empty()) {
            ASSERT_TRUE(got.has_value()) << c.text;
            EXPECT_EQ(*got, c.want) << c.text;
        } else {
            ASSERT_FALSE(got.has_value()) << c.text;
            EXPECT_EQ(got.error(), c.error) << c.text;
        }
    }
}
}  // namespace
