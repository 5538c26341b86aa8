/*
 * Checks the pretty writer: the whole block layout, float and string formatting, checked wrapper
 * types and the nesting limit. Most tests write a value through the written helper and compare it
 * with an exact expected string. They then read the text back with from_bytes to confirm it yields
 * the same value, bit for bit for floats. Small and the Tree chains built by nested() supply the
 * structured inputs, alongside the records from records.hpp.
 */
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <map>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "records.hpp"
#include "utils/non_empty.hpp"
#include "utils/notation/reader.hpp"
#include "utils/notation/writer.hpp"

namespace {
namespace notation = skarvelons::utils::notation;
using namespace notation_test;

template <class T>
std::string written(const T& value, notation::PrettyOptions options = {}) {
    // A failed write records a test failure but still returns an empty string, so the caller's
    // comparison fails too instead of the test stopping here.
    auto text = notation::to_pretty_string(value, options);
    EXPECT_TRUE(text.has_value()) << text.error();
    return text.value_or("");
}

// pair and colour have non-zero defaults so they are written with values, while empty_list and
// empty_map stay empty to show the [] and {} forms.
struct Small {
    std::vector<std::int32_t> list;
    std::vector<std::int32_t> empty_list;
    std::map<std::string, Inner> map;
    std::map<std::string, Inner> empty_map;
    std::tuple<std::uint32_t, float> pair{1, 0.5f};
    Rgb colour{{255, 63, 31}};
    std::vector<Cond> conds;
    std::optional<Kind> kind;
    std::set<std::uint8_t> set;

    static constexpr std::string_view type_name = "Small";
    static constexpr auto fields = std::tuple{
        field("list", &Small::list), field("empty_list", &Small::empty_list), field("map", &Small::map),
        field("empty_map", &Small::empty_map), field("pair", &Small::pair), field("colour", &Small::colour),
        field("conds", &Small::conds), field("kind", &Small::kind), field("set", &Small::set),
    };
};

// The whole layout at once: tabs per nesting level of records, maps and
// lists; tuples, wrappers and variant payloads inline; trailing commas on
// every line of a block.
TEST(NotationWriter, PrettyLayout) {
    Small s;
    s.list = {1, -2};
    // The key's double quote comes out escaped with a backslash in the expected text.
    s.map = {{"k\"1", Inner{3, true}}};
    // Zone with nullopt is written with None, And with no conditions as And([]), and Flag{5} as
    // Flag(Some(5)).
    s.conds = {cond::FirstTo{Cmp{Op::GreaterEqual, 10}}, cond::SomeAll{}, cond::Extremum{Kind::Maximum, true},
               cond::Zone{Point{1.0f, -2.5f}, std::nullopt}, cond::Wrap{Inner{7, false}},
               cond::And{{}}, cond::Flag{5}};
    s.kind = Kind::Minimum;
    // 9 is given twice; the set holds 3 and 9 once each, and the writer emits them in that sorted
    // order.
    s.set = {9, 3, 9};
    const std::string expected =
        "(\n"
        "\tlist: [\n"
        "\t\t1,\n"
        "\t\t-2,\n"
        "\t],\n"
        "\tempty_list: [],\n"
        "\tmap: {\n"
        "\t\t\"k\\\"1\": (\n"
        "\t\t\ta: 3,\n"
        "\t\t\tb: true,\n"
        "\t\t),\n"
        "\t},\n"
        "\tempty_map: {},\n"
        "\tpair: (1, 0.5),\n"
        "\tcolour: ((255, 63, 31)),\n"
        "\tconds: [\n"
        "\t\tFirstTo((GreaterEqual, 10)),\n"
        "\t\tSomeAll,\n"
        "\t\tExtremum(\n"
        "\t\t\ttype: Maximum,\n"
        "\t\t\texclusive: true,\n"
        "\t\t),\n"
        "\t\tZone((1.0, -2.5), None),\n"
        "\t\tWrap((\n"
        "\t\t\ta: 7,\n"
        "\t\t\tb: false,\n"
        "\t\t)),\n"
        "\t\tAnd([]),\n"
        "\t\tFlag(Some(5)),\n"
        "\t],\n"
        "\tkind: Some(Minimum),\n"
        "\tset: [\n"
        "\t\t3,\n"
        "\t\t9,\n"
        "\t],\n"
        ")";
    EXPECT_EQ(written(s), expected);

    // Read back, then written again: the same text.
    auto back = notation::from_bytes<Small>(expected);
    // Reading the expected text back and writing it again must reproduce it exactly, so the layout
    // survives a round trip unchanged.
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(written(*back), expected);

    // The layout's pieces are configurable.
    notation::PrettyOptions spaces;
    spaces.indent = "  ";
    spaces.new_line = "\r\n";
    // With a two-space indent and CRLF line ends, the layout is the same as with the defaults;
    // only the separators change.
    EXPECT_EQ(written(Inner{1, false}, spaces), "(\r\n  a: 1,\r\n  b: false,\r\n)");
}

struct FloatCase {
    float value;
    std::string text;
};

TEST(NotationWriter, FloatsAreShortestPlainDecimalsWithPointZeroOnWholeNumbers) {
    // 16777217 is not representable as a float and becomes 16777216; large and tiny values are
    // printed in full without an exponent, using the shortest digits that read back, such as
    // 34028235 followed by zeros for the maximum.
    const std::vector<FloatCase> cases = {
        {2.0f, "2.0"},
        {0.1f, "0.1"},
        {1.0f, "1.0"},
        {600.0f, "600.0"},
        {0.9375f, "0.9375"},
        {0.109375f, "0.109375"},
        {-2.5f, "-2.5"},
        {0.0f, "0.0"},
        {-0.0f, "-0.0"},
        {1e-7f, "0.0000001"},
        {1e20f, "100000000000000000000.0"},
        {16777217.0f, "16777216.0"},
        {std::numeric_limits<float>::max(), "340282350000000000000000000000000000000.0"},
        {std::numeric_limits<float>::denorm_min(), "0.000000000000000000000000000000000000000000001"},
        {std::numeric_limits<float>::infinity(), "inf"},
        {-std::numeric_limits<float>::infinity(), "-inf"},
        {std::numeric_limits<float>::quiet_NaN(), "NaN"},
    };
    for (const auto& c : cases) EXPECT_EQ(written(c.value), c.text) << c.text;
    EXPECT_EQ(written(0.1), "0.1");
    EXPECT_EQ(written(3.0), "3.0");
}

TEST(NotationWriter, EveryFloatReadsBackBitForBit) {
    // The fixed seed makes the 20000 draws repeatable; each bit pattern is reinterpreted as a
    // float, covering negatives and subnormals, while isfinite drops infinities and NaN.
    std::mt19937 rng(42);
    std::vector<float> values;
    for (int i = 0; i < 20000; ++i) {
        const auto bits = static_cast<std::uint32_t>(rng());
        const float v = std::bit_cast<float>(bits);
        if (std::isfinite(v)) values.push_back(v);
    }
    // Adds the 2000 fractions i / 255, from 0 up to about 7.84.
    for (int i = 0; i < 2000; ++i) values.push_back(static_cast<float>(i) / 255.0f);
    for (const float v : values) {
        const std::string text = written(v);
        // Each text must have no exponent and must contain a decimal point, and it must read back
        // to the identical bit pattern, so sign and every mantissa bit survive.
        ASSERT_EQ(text.find_first_of("eE"), std::string::npos) << text;
        ASSERT_NE(text.find('.'), std::string::npos) << text;
        auto back = notation::from_bytes<float>(text);
        ASSERT_TRUE(back) << text;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(*back), std::bit_cast<std::uint32_t>(v)) << text;
    }
}

struct StringCase {
    std::string value;
    std::string text;
};

TEST(NotationWriter, StringsAreEscapedAndReadBack) {
    const std::vector<StringCase> cases = {
        {"plain", "\"plain\""},
        {"", "\"\""},
        {"say \"hi\"", "\"say \\\"hi\\\"\""},
        {"it's", "\"it\\'s\""},
        {"back\\slash", "\"back\\\\slash\""},
        {"tab\tcr\rlf\n", "\"tab\\tcr\\rlf\\n\""},
        {std::string("nul\0end", 7), "\"nul\\0end\""},
        {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
        {"\xC2\x85", "\"\\u{85}\""},                  // NEL, a C1 control
        {"e\xCC\x81", "\"e\\u{301}\""},               // combining acute accent
        {"a\xE2\x80\x8B" "b", "\"a\\u{200b}b\""},     // zero-width space
        {"\xC3\xA9t\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x9A\x80", "\"\xC3\xA9t\xC3\xA9 \xE2\x80\xA6 \xF0\x9F\x9A\x80\""},
    };
    for (const auto& c : cases) {
        const std::string text = written(c.value);
        EXPECT_EQ(text, c.text);
        auto back = notation::from_bytes<std::string>(text);
        ASSERT_TRUE(back) << back.error().display();
        EXPECT_EQ(*back, c.value);
    }
    // A char32_t is written in single quotes, escaping a single quote inside.
    EXPECT_EQ(written(U'\''), "'\\''");
    EXPECT_EQ(written(U'x'), "'x'");
}

TEST(NotationWriter, CheckedTypesWriteTheirValue) {
    // .value() relies on "abc" fitting within 8; each checked type writes only its inner value,
    // and NonEmpty uses the same block layout as any list.
    const auto capped = skarvelons::utils::max_len::MaxLenString<8>::try_new("abc").value();
    EXPECT_EQ(written(capped), "\"abc\"");
    EXPECT_EQ(written(skarvelons::utils::NonZeroU64::must(3)), "3");
    EXPECT_EQ(written(skarvelons::utils::NonEmpty<std::uint8_t>(1, {2})), "[\n\t1,\n\t2,\n]");
    EXPECT_EQ(written(std::uint8_t{200}), "200");
    EXPECT_EQ(written(std::int8_t{-5}), "-5");
}

// Each step moves the tree built so far into a new outer record's list, so nested(0) is one Tree
// with an empty v.
Tree nested(std::size_t depth) {
    Tree t;
    for (std::size_t i = 0; i < depth; ++i) {
        Tree outer;
        outer.v.push_back(std::move(t));
        t = std::move(outer);
    }
    return t;
}

TEST(NotationWriter, NestingLimitAsTheReaderCountsIt) {
    // nested(n) is n + 1 records with a list each (the innermost list is
    // empty, written "[]", and still counts): 2n + 2 levels.
    auto ok = notation::to_pretty_string(nested(63));
    ASSERT_TRUE(ok) << ok.error();
    EXPECT_TRUE(notation::from_bytes<Tree>(*ok));
    // nested(63) gives 128 levels and is written; nested(64) gives 130 and the writer itself
    // refuses it, so any depth the writer accepts, the reader accepts too.
    auto deep = notation::to_pretty_string(nested(64));
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().starts_with("Exceeded recursion limit, try increasing the limit")) << deep.error();
}

}  // namespace
