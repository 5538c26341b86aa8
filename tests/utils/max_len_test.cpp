/*
 * Tests bounded strings. MaxLenArcStr<N> holds shared text and refuses anything over N bytes.
 * MaxLenString<N> either refuses long text or truncates it on a character boundary with an
 * ellipsis, and its edits stay within N bytes.
 */
#include "utils/max_len.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {
using namespace skarvelons::utils::max_len;

// Builds long inputs by repeating a short piece n times.
std::string repeat(std::string_view s, std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) out += s;
    return out;
}

TEST(MaxLenArcStr, TryNewCountsBytesNotCharacters) {
    // The bound is inclusive: exactly 100 bytes fits.
    EXPECT_TRUE(MaxLenArcStr<100>::try_new(repeat("a", 100)).has_value());
    auto too_long = MaxLenArcStr<100>::try_new(repeat("a", 101));
    ASSERT_FALSE(too_long.has_value());
    EXPECT_EQ(too_long.error(), "string too long");
    // 34 three-byte characters: 102 bytes.
    EXPECT_FALSE(MaxLenArcStr<100>::try_new(repeat("\xE2\x82\xAC", 34)).has_value());
    // Empty text is accepted.
    EXPECT_TRUE(MaxLenArcStr<100>::try_new("").has_value());
}

// Copies share one allocation, while equality and ordering compare text. Two separately built
// "default" values are therefore equal, and "abc" sorts before "abd".
TEST(MaxLenArcStr, CopiesShareAndCompareByText) {
    auto a = *MaxLenArcStr<64>::try_new("default");
    auto b = a;
    EXPECT_TRUE(a.arc().shares_with(b.arc()));
    auto c = *MaxLenArcStr<64>::try_new("default");
    EXPECT_EQ(a, c);
    EXPECT_LT(*MaxLenArcStr<64>::try_new("abc"), *MaxLenArcStr<64>::try_new("abd"));
}

TEST(MaxLenString, NewTruncate) {
    struct Case {
        std::string in;
        std::string want;
    };
    // The ellipsis is three bytes, so truncated text keeps at most N-3 bytes of the input.
    const std::string ell = "\xE2\x80\xA6";
    // 4097 x's become 4093 x's plus the ellipsis, exactly 4096 bytes. With a 4-byte emoji after
    // 4095 x's, the cut also lands at 4093.
    const Case cases[] = {
        {repeat("x", 4096), repeat("x", 4096)},
        {repeat("x", 4097), repeat("x", 4093) + ell},
        {repeat("x", 4095) + "\xF0\x9F\x98\x80", repeat("x", 4093) + ell},
        // A character straddling byte 4093 goes whole.
        {repeat("x", 4092) + "\xC3\xA9" + repeat("y", 10), repeat("x", 4092) + ell},
        {"", ""},
    };
    for (const auto& c : cases) {
        auto s = MaxLenString<4096>::new_truncate(c.in);
        EXPECT_EQ(s.as_str(), c.want) << c.in.size();
        // Every result stays within the bound, whatever was cut.
        EXPECT_LE(s.size(), 4096u);
    }
}

TEST(MaxLenString, InsertTextKeepsTheBound) {
    auto full = MaxLenString<100>::new_truncate(repeat("a", 100));
    // insert_text returns the number of bytes inserted; a full string takes none and stays
    // unchanged.
    EXPECT_EQ(full.insert_text("b", 3), 0u);
    EXPECT_EQ(full.size(), 100u);

    auto s = MaxLenString<100>::new_truncate(repeat("a", 90));
    // 8 ASCII bytes fit, then a 3-byte character would straddle the bound.
    EXPECT_EQ(s.insert_text("12345678\xE2\x82\xAC" + repeat("z", 19), 0), 8u);
    // Inserting at 0 places the 8 accepted bytes before the existing text; the euro sign and the
    // z's are dropped.
    EXPECT_EQ(s.as_str(), "12345678" + repeat("a", 90));

    auto t = MaxLenString<10>::new_truncate("h\xC3\xA9llo");
    // Positions count characters: 2 in "héllo" is after é, byte 3. delete_char_range(1, 3) then
    // removes é and X, and an empty range (2, 2) changes nothing.
    EXPECT_EQ(t.insert_text("X", 2), 1u);
    EXPECT_EQ(t.as_str(), "h\xC3\xA9Xllo");
    t.delete_char_range(1, 3);
    EXPECT_EQ(t.as_str(), "hllo");
    t.delete_char_range(2, 2);
    EXPECT_EQ(t.as_str(), "hllo");
}

TEST(MaxLenString, TryNewRefusesLongText) {
    // try_new refuses over-long text instead of truncating it.
    EXPECT_EQ(MaxLenString<4>::try_new("abcde").error(), "string too long");
    EXPECT_EQ(MaxLenString<4>::try_new("abcd")->as_str(), "abcd");
}
}  // namespace
