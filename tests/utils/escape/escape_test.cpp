#include "utils/escape/escape.hpp"

#include <gtest/gtest.h>

#include <string>

namespace skarvelons::utils::escape {
namespace {

struct Case {
    std::string in;
    std::string out;
};

TEST(Escape, LogSelection) {
    // Quotes and backslashes pass through unchanged here because this selection does not pick
    // them.
    const Case cases[] = {
        {"hello world", "hello world"},
        {"a\nb", "a\\nb"},
        {"a\tb", "a\\tb"},
        {"a\rb", "a\\rb"},
        {"\x1b[31m", "\\u{1b}[31m"},
        {std::string("\0x", 2), "\\u{0}x"},
        {"\x1f", "\\u{1f}"},
        {R"(say "it's" \ok)", R"(say "it's" \ok)"},
        {"\x7f", "\\u{7f}"},
        {"caf\xc3\xa9 \xc3\x85se", "caf\xc3\xa9 \xc3\x85se"},      // accented letters
        {"\xd0\x9f\xd1\x80\xd0\xb8", "\xd0\x9f\xd1\x80\xd0\xb8"},  // Cyrillic
        {"\xe6\x97\xa5\xe6\x9c\xac", "\xe6\x97\xa5\xe6\x9c\xac"},  // CJK
        {"\xc2\xb2\xe2\x85\xa0", "\xc2\xb2\xe2\x85\xa0"},          // No and Nl numbers
        {"\xd9\xa3", "\xd9\xa3"},                                  // Arabic-Indic digit (Nd)
        {"5 \xe2\x82\xac", "5 \\u{20ac}"},                         // euro sign
        {"\xc2\xa0", "\\u{a0}"},                                   // no-break space
        {"\xc2\x9b", "\\u{9b}"},                                   // C1 control
        {"\xf0\x9f\x98\x80", "\\u{1f600}"},                        // emoji
        {"\xff" "a", "\\u{fffd}a"},                                // malformed byte
        {"\xe2\x82", "\\u{fffd}\\u{fffd}"},                        // cut sequence
        {"\xc0\xaf", "\\u{fffd}\\u{fffd}"},                        // overlong
    };
    for (const auto& c : cases) {
        // The raw input is streamed on failure so the offending case is named.
        EXPECT_EQ(escape(c.in, log_selection), c.out) << c.in;
    }
}

TEST(Escape, InfoSelectionKeepsLineBreaks) {
    // Only \n and \r are kept; a tab is still escaped under this selection.
    const Case cases[] = {
        {"two\nlines", "two\nlines"},
        {"cr\r\n", "cr\r\n"},
        {"tab\there", "tab\\there"},
        {"\x1b", "\\u{1b}"},
        {"\x7f", "\\u{7f}"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(escape(c.in, info_selection), c.out) << c.in;
    }
}

TEST(Escape, SelectedCharactersTakeTheirDefaultEscape) {
    auto all = [](char32_t) { return true; };
    EXPECT_EQ(escape("a\"b'c\\d\te~", all), "a\\\"b\\'c\\\\d\\te~");
    EXPECT_EQ(escape("\xc3\xa9\x7f", all), "\\u{e9}\\u{7f}");
}

TEST(Escape, Alphanumeric) {
    // The cases follow the Unicode Alphabetic and numeric properties: U+0345 counts through
    // Other_Alphabetic, U+0301 does not, and 0x10ffff is false.
    EXPECT_TRUE(is_alphanumeric(U'a'));
    EXPECT_TRUE(is_alphanumeric(U'7'));
    EXPECT_TRUE(is_alphanumeric(U'\u00e9'));
    EXPECT_TRUE(is_alphanumeric(U'\u0345'));  // Other_Alphabetic combining mark
    EXPECT_FALSE(is_alphanumeric(U' '));
    EXPECT_FALSE(is_alphanumeric(U'\u20ac'));
    EXPECT_FALSE(is_alphanumeric(U'\u0301'));  // combining acute accent is not alphabetic
    EXPECT_FALSE(is_alphanumeric(0x10ffff));
}

}  // namespace
}  // namespace skarvelons::utils::escape
