/*
 * Tests notation::from_bytes, which parses RON-style text into the record types from records.hpp.
 * The error cases cover each failure message and its line:column position, counted in bytes from
 * 1. Other tests cover the accepted syntax (comments, raw strings, numeric bases, trailing commas,
 * optional record names), #![enable(...)] attributes and their Options equivalents, skipping
 * unknown keys, and the nesting limit, which must also stop very deep input before recursion gets
 * deep.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "records.hpp"
#include "utils/notation/reader.hpp"

namespace {
namespace notation = skarvelons::utils::notation;
using namespace notation_test;

// Success maps to "ok", so a case that wrongly parses shows a readable mismatch. display() renders
// the error as "line:column: message". Default Options enable no extensions and refuse unknown
// keys.
std::string error_of(std::string_view text, notation::Options options = {}) {
    auto r = notation::from_bytes<Root>(text, options);
    if (r) return "ok";
    return r.error().display();
}

// One input text and the exact error text expected for it.
struct ErrorCase {
    std::string input;
    std::string expected;
};

// Every message of the reader with the position where it stands.
TEST(NotationReader, FailureMessagesAndPositions) {
    // Worked positions: "(inner: (a: 1)" is 14 bytes, so end of input is reported at 15. In the
    // count case, digits at 24-33 overflow and report 34. Field-name errors point just past the
    // name: zzz at 17-19 reports 20. Missing fields are reported at the record's closing
    // parenthesis, so "()" gives 1:2. Empty or comment-only input fails where the top record
    // should open, 3:1 after two newlines. After the top value only whitespace and comments may
    // follow.
    const std::vector<ErrorCase> cases = {
        {"", "1:1: Expected opening `(` for struct `Config`"},
        {"// only a comment\n/* and a block */\n", "3:1: Expected opening `(` for struct `Config`"},
        {"(inner: (a: 1)", "1:15: Unexpected end of RON"},
        {"(inner: (a: 1))/", "1:17: Unexpected end of RON"},
        {"(conds: 5)", "1:9: Expected opening `[`"},
        {"#![enabl(implicit_some)]\n(inner: (a: 1))", "1:4: Expected an `#![enable(...)]` attribute"},
        {"#!(enable(implicit_some)]", "1:3: Expected an `#![enable(...)]` attribute"},
        {"#![enable(implicit_some]", "1:24: Expected closing `)]` after the enable attribute"},
        {"#![enable(implicit_some)", "1:25: Expected closing `)]` after the enable attribute"},
        {"#![enable(foo)]", "1:14: No RON extension named `foo`"},
        {"#![enable(implicit_some unwrap_newtypes)]", "1:25: Expected comma"},
        {"#![enable()]", "1:11: Expected identifier"},
        {"(inner: (a: 1, b: yes))", "1:19: Expected boolean"},
        {"(inner: (a: 1 b: true))", "1:15: Expected comma"},
        {"(inner: (a: 1), ch: x)", "1:21: Expected char"},
        {"(inner: (a: 1), ch: 'ab')", "1:22: Expected char"},
        {"(inner: (a: 1), f: abc)", "1:20: Expected float"},
        {"(inner: (a: 1), f: 1.2.3)", "1:25: Expected float"},
        {"(inner: (a: 1), f: 1e)", "1:22: Expected float"},
        {"(inner: (a: 1), f: 1_0.5)", "1:21: Unexpected underscore in float"},
        {"(inner: (a: 1), count: -5)", "1:24: Expected integer"},
        {"(inner: (a: 1), count: +5)", "1:24: Expected integer"},
        {"(inner: (a: 1), count: 0x)", "1:26: Expected integer"},
        {"(inner: (a: 1), count: 0b102)", "1:29: Expected integer"},
        {"(inner: (a: 1), count: 12a)", "1:27: Expected integer"},
        {"(inner: (a: 1), count: _1)", "1:24: Unexpected leading underscore in an integer"},
        {"(inner: (a: 1), count: 4294967296)", "1:34: Integer is out of bounds"},
        {"(inner: (a: 1), byte: 256)", "1:26: Integer is out of bounds"},
        {"(inner: (a: 1), small: -129)", "1:28: Integer is out of bounds"},
        {"(inner: (a: 1), small: 128)", "1:27: Integer is out of bounds"},
        {"(inner: (a: 1), big: 9223372036854775808)", "1:41: Integer is out of bounds"},
        {"(max: 5, inner: (a: 1))", "1:7: Expected option"},
        {"(max: Some 5, inner: (a: 1))", "1:12: Expected option"},
        {"(max: Some(5 6), inner: (a: 1))", "1:14: Expected closing `)`"},
        {"(max: Some(0), inner: (a: 1))",
         "1:13: Expected a nonzero usize but found the unsigned integer `0` instead"},
        {"(inner: (a: 1), map: [])", "1:22: Expected opening `{`"},
        {"(inner: (a: 1), map: {\"k\" 1})", "1:27: Expected colon"},
        {"(inner (a: 1))", "1:8: Expected colon"},
        {"Cfg(inner: (a: 1))", "1:4: Expected struct `Config` but found `Cfg`"},
        {"(inner: Outer(a: 1))", "1:14: Expected struct `Inner` but found `Outer`"},
        {"(inner: 5)", "1:9: Expected opening `(` for struct `Inner`"},
        {"(inner: [])", "1:9: Expected opening `(` for struct `Inner`"},
        {"(inner: (a: 1), id: [1])", "1:21: Expected opening `(` for struct `TeamId`"},
        {"(inner: (a: 1), size: [1, 2])", "1:23: Expected opening `(`"},
        {"(inner: (a: 1), size: 5)", "1:23: Expected opening `(`"},
        {"(inner: (a: 1), size: Point(1, 2))", "1:28: Expected struct `Vec2` but found `Point`"},
        {"(inner: (a: 1), range: [1, 2])", "1:24: Expected opening `(`"},
        {"(inner: (a: 1), unit: 5)", "1:23: Expected unit"},
        {"(inner: (a: 1), name: 5)", "1:23: Expected string"},
        {"(inner: (a: 1), name: \"abc", "1:24: Expected end of string"},
        {"(inner: (a: 1), name: r##\"abc\"#)", "1:27: Expected end of string"},
        {"(inner: (a: 1), name: r#abc)", "1:25: Expected string"},
        {"(\"a\": 1)", "1:2: Expected identifier"},
        {"(inner: (a: 1), conds: [(1)])", "1:25: Expected identifier"},
        {"(a.b: 1)", "1:2: Found invalid std identifier `a.b`, try the raw identifier `r#a.b` instead"},
        {"(inner: (a: 1), kind: 5)",
         "1:23: Found invalid std identifier `5`, try the raw identifier `r#5` instead"},
        {"(inner: (a: 1), name: \"\\q\")", "1:26: Unknown escape character"},
        {"(inner: (a: 1), name: \"\\u1\")", "1:27: Missing { in Unicode escape"},
        {"(inner: (a: 1), name: \"\\u{}\")",
         "1:27: Expected 1-6 digits, got 0 digits in Unicode escape"},
        {"(inner: (a: 1), name: \"\\u{1234567}\")", "1:34: No } at the end of Unicode escape"},
        {"(inner: (a: 1), name: \"\\u{zz}\")", "1:28: Non-hex digit found"},
        {"(inner: (a: 1), name: \"\\u{d800}\")", "1:32: Not a valid char"},
        {"(inner: (a: 1), name: \"\\u{110000}\")", "1:34: Not a valid char"},
        {"(inner: (a: 1), ch: '\\x')", "1:24: Unknown escape character"},
        {"(inner: (a: 1), name: \"\xff\")", "1:24: invalid utf-8 sequence of 1 bytes from index 0"},
        {"(inner: (a: 1), name: \"a\xe2\x82\")",
         "1:24: incomplete utf-8 byte sequence from index 1"},
        {"(inner: (a: 1), name: \"\xe0\x80\x80\")",
         "1:24: invalid utf-8 sequence of 1 bytes from index 0"},
        {"(inner: (a: 1), name: \"\xe2\x82x\")",
         "1:24: invalid utf-8 sequence of 2 bytes from index 0"},
        {"(inner: (a: 1), name: \"\\n\xff\")", "1:28: invalid utf-8 sequence of 1 bytes from index 1"},
        {"(inner: (a: 1), name: r\"\xed\xa0\x80\")",
         "1:25: invalid utf-8 sequence of 1 bytes from index 0"},
        {"(inner: (a: 1)) /* open", "1:24: Unclosed block comment"},
        {"/* a /* b */ (inner: (a: 1))", "1:29: Unclosed block comment"},
        {"(inner: (a: 1)) /x", "1:19: Unexpected byte 'x'"},
        {"(inner: (a: 1)) /\t", "1:19: Unexpected byte '\\t'"},
        {"(inner: (a: 1)) /\x80", "1:19: Unexpected byte '\\u{80}'"},
        {"(inner: (a: 1)) /\xe9", "1:19: Unexpected byte '\xc3\xa9'"},
        {"(inner: (a: 1)) (x)", "1:17: Non-whitespace trailing characters"},
        {"(inner: (a: 1)) Config(inner: (a: 1))", "1:17: Non-whitespace trailing characters"},
        {"(inner: (a: 1), size: (1))",
         "1:25: Expected tuple struct Vec2 with 2 elements but found one element"},
        {"(inner: (a: 1), size: ())",
         "1:24: Expected tuple struct Vec2 with 2 elements but found zero elements"},
        {"(inner: (a: 1), colour: ((1, 2)))",
         "1:31: Expected an array of length 3 but found 2 elements"},
        {"(inner: (a: 1), range: (1,))", "1:27: Expected a tuple of size 2 but found one element"},
        {"(inner: (a: 1), size: (1, 2, 3))", "1:30: Expected closing `)`"},
        {"(inner: (a: 1), colour: ((1, 2, 3, 4)))", "1:36: Expected closing `)`"},
        {"(inner: (a: 1), conds: [Foo])",
         "1:28: Unexpected variant named `Foo` in enum `Condition`, expected one of `FirstTo`, "
         "`LastWith`, `Extremum`, `And`, `Wrap`, `Zone`, `Flag`, `SomeAll`, `None` instead"},
        {"(inner: (a: 1), kind: Middle)",
         "1:29: Unexpected variant named `Middle` in enum `ExtremumType`, expected either "
         "`Minimum` or `Maximum` instead"},
        {"(inner: (a: 1), conds: [r#a-b])",
         "1:30: Unexpected variant named `r#a-b` in enum `Condition`, expected one of `FirstTo`, "
         "`LastWith`, `Extremum`, `And`, `Wrap`, `Zone`, `Flag`, `SomeAll`, `None` instead"},
        {"(inner: (a: 1, c: 2))",
         "1:17: Unexpected field named `c` in `Inner`, expected either `a` or `b` instead"},
        {"(inner: (a: 1), zzz: 1)",
         "1:20: Unexpected field named `zzz` in `Config`, expected one of `max`, `inner`, `size`, "
         "`conds`, `maybe`, `name`, `count`, `byte`, `big`, `small`, `d`, `f`, `ch`, `map`, "
         "`range`, `unit`, `colour`, `id`, `opt`, `capped`, `kind` instead"},
        {"()", "1:2: Unexpected missing field `inner` in `Config`"},
        {"(inner: (b: true))", "1:17: Unexpected missing field `a` in `Inner`"},
        {"(inner: (a: 1), inner: (a: 1))", "1:22: Unexpected duplicate field `inner` in `Config`"},
        {"(inner: (a: 1, a: 2))", "1:17: Unexpected duplicate field `a` in `Inner`"},
        {"(inner: (a: 1), capped: Some(\"abcde\"))", "1:37: string too long"},
        {"(inner: (a: 1), conds: [Extremum(type: Maximum)])",
         "1:47: Unexpected missing field `exclusive` in `Extremum`"},
        {"(inner: (a: 1), conds: [Extremum(typo: Maximum)])",
         "1:38: Unexpected field named `typo` in `Extremum`, expected either `type` or "
         "`exclusive` instead"},
        {"(inner: (a: 1), conds: [Extremum(type: Maximum, type: Minimum, exclusive: true)])",
         "1:53: Unexpected duplicate field `type` in `Extremum`"},
        {"(inner: (a: 1), conds: [LastWith()])",
         "1:34: Expected tuple variant Condition::LastWith with 1 element but found zero elements"},
        {"(inner: (a: 1), conds: [LastWith(GreaterEqual, 1)])",
         "1:46: Expected struct `Comparison` but found `GreaterEqual`"},
        {"(inner: (a: 1), conds: [FirstTo(GreaterEqual, 10)])",
         "1:45: Expected struct `Comparison` but found `GreaterEqual`"},
        {"(inner: (a: 1), conds: [FirstTo((GreaterEqual))])",
         "1:46: Expected tuple struct Comparison with 2 elements but found one element"},
        {"(inner: (a: 1), conds: [FirstTo((Above, 1))])",
         "1:39: Unexpected variant named `Above` in enum `Op`, expected one of `Less`, "
         "`LessEqual`, `Equal`, `NotEqual`, `GreaterEqual`, `Greater` instead"},
        {"(inner: (a: 1), conds: [FirstTo((Less, 2147483648))])", "1:50: Integer is out of bounds"},
        {"(inner: (a: 1), conds: [Zone()])",
         "1:30: Expected tuple variant Condition::Zone with 2 elements but found zero elements"},
        {"(inner: (a: 1), conds: [Zone((1, 2), None, None)])", "1:44: Expected closing `)`"},
        {"(inner: (a: 1), conds: [SomeAll()])", "1:32: Expected comma"},
        {"(inner: (a: 1), conds: [FirstTo])", "1:32: Expected opening `(`"},
        {"(inner: (a: 1), conds: [Extremum])", "1:33: Expected opening `(`"},
        {"(inner: (a: 1), conds: [LastWith])", "1:33: Expected opening `(`"},
        {"(inner: (a: 1), conds: [FirstTo((Less, 1) (Less, 2))])", "1:43: Expected closing `)`"},
        {"(inner: (a: 1), conds: [Flag(2)])", "1:30: Expected option"},
        {"(inner: (a: 1), conds: [Flag(Some(-1))])", "1:35: Expected integer"},
        {"(inner: (a: 1), conds: [Wrap(Inner(a: 1, z: 2))])",
         "1:43: Unexpected field named `z` in `Inner`, expected either `a` or `b` instead"},
        // Positions count bytes: a tab is one column, a two-byte character two.
        {"(\tinner: 5)", "1:10: Expected opening `(` for struct `Inner`"},
        {"(inner: (a: 1), name: \"\xc3\xa9\", count: -1)", "1:36: Expected integer"},
        {"(\n  inner: (a: 1),\n  count: -1,\n)", "3:10: Expected integer"},
        {"(\n  size: (1, 2),\n)", "3:1: Unexpected missing field `inner` in `Config`"},
        {"Config(\r\n\tinner: Inner(\r\n\t\ta: 1,\r\n\t),\r\n\tsize: (1),\r\n)",
         "5:10: Expected tuple struct Vec2 with 2 elements but found one element"},
    };
    // The input is streamed so each failing case names itself.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.input), c.expected) << "input: " << c.input;
}

// With unwrap_variant_newtypes, a single payload is written inline, and errors inside it name the
// variant (`Wrap`), not the payload's record.
TEST(NotationReader, UnwrappedVariantNewtypesNameTheVariant) {
    const std::string ext = "#![enable(unwrap_variant_newtypes)]\n";
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), conds: [Wrap(a: 1, z: 2)])"),
              "2:37: Unexpected field named `z` in `Wrap`, expected either `a` or `b` instead");
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), conds: [Wrap(b: true)])"),
              "2:37: Unexpected missing field `a` in `Wrap`");
    // The long form is refused once the extension is on.
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), conds: [FirstTo((GreaterEqual, 10))])"),
              "2:33: Expected identifier");
    // Once the payload is inline, `Inner` in Wrap(Inner(a: 1)) is read as a field name and
    // refused.
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), conds: [Wrap(Inner(a: 1))])"),
              "2:35: Unexpected field named `Inner` in `Wrap`, expected either `a` or `b` instead");
    // Lists keep their brackets.
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), conds: [And([SomeAll]), And(SomeAll)])"), "2:45: Expected opening `[`");
}

// With unwrap_newtypes, a one-field tuple struct loses its own parentheses, so the wrapped form
// fails.
TEST(NotationReader, UnwrappedNewtypesRefuseTheLongForm) {
    const std::string ext = "#![enable(unwrap_newtypes)]\n";
    // The outer `(` at 25 is taken as the colour array's, so the inner `(` at 26 is where an
    // integer was expected.
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), colour: ((1, 2, 3)))"), "2:26: Expected integer");
    // TeamId's name at column 21 stands where the bare integer now belongs.
    EXPECT_EQ(error_of(ext + "(inner: (a: 1), id: TeamId(3))"), "2:21: Expected integer");
}

TEST(NotationReader, AcceptedForms) {
    // The text covers nested block comments, optional record names, trailing commas, long and
    // short tuple-variant forms, raw strings with hashes, digit underscores, signed hex, binary,
    // inf, a leading-dot float, and a raw identifier key (r#kind).
    const std::string text = R"(// a comment
/* a /* nested */ comment */
Config(
    max: None,
    inner: Inner(a: -0x10, b: true,),
    size: Vec2(1.5, -2.0,),
    conds: [
        FirstTo((GreaterEqual, 10)),
        FirstTo(Comparison(Less, -3),),
        LastWith((Greater, 0)),
        Extremum(type: Maximum, exclusive: true),
        And([SomeAll, None,]),
        Wrap(Inner(a: 1)),
        Wrap((a: 2)),
        Zone((1, 2)),
        Zone((1, 2), None),
        Zone((1, 2), Some(Colour((4, 5, 6)))),
        Flag(None),
        Flag(Some(3),),
    ],
    maybe: Some(SomeAll),
    name: r#"raw "quoted" text"#,
    count: 1_000,
    byte: 0b1111_1111,
    big: -9223372036854775808,
    small: -128,
    d: inf,
    f: .5,
    ch: '\u{e9}',
    map: {"a": 1, "b": -2,},
    range: (1, 2,),
    unit: (),
    colour: ((1, 2, 3)),
    id: TeamId(7),
    opt: Some(Inner(a: 0)),
    capped: Some("abcd"),
    r#kind: Minimum,
)
// a trailing comment

)";
    auto r = notation::from_bytes<Root>(text);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_FALSE(r->max.has_value());
    // The sign applies to the hex literal: -0x10 is -16.
    EXPECT_EQ(r->inner.a, -16);
    EXPECT_TRUE(r->inner.b);
    EXPECT_EQ(r->size.x, 1.5f);
    EXPECT_EQ(r->size.y, -2.0f);
    ASSERT_EQ(r->conds.size(), 12u);
    EXPECT_EQ(std::get<cond::FirstTo>(r->conds[0]).cmp.op, Op::GreaterEqual);
    EXPECT_EQ(std::get<cond::FirstTo>(r->conds[0]).cmp.value, 10);
    EXPECT_EQ(std::get<cond::FirstTo>(r->conds[1]).cmp.value, -3);
    EXPECT_EQ(std::get<cond::LastWith>(r->conds[2]).cmp.op, Op::Greater);
    // LastWith is given only its comparison; its `last` member is not read from the text and is
    // left empty.
    EXPECT_TRUE(std::get<cond::LastWith>(r->conds[2]).last.empty());
    EXPECT_EQ(std::get<cond::Extremum>(r->conds[3]).type, Kind::Maximum);
    EXPECT_TRUE(std::get<cond::Extremum>(r->conds[3]).exclusive);
    ASSERT_EQ(std::get<cond::And>(r->conds[4]).conds.size(), 2u);
    // This `None` is the Condition variant inside And's list, not an empty optional.
    EXPECT_TRUE(std::holds_alternative<cond::None>(std::get<cond::And>(r->conds[4]).conds[1]));
    EXPECT_EQ(std::get<cond::Wrap>(r->conds[5]).inner.a, 1);
    EXPECT_EQ(std::get<cond::Wrap>(r->conds[6]).inner.a, 2);
    // Zone((1, 2)) with the second element left out gets the colour (1, 2, 3), while an explicit
    // None below gives no colour.
    EXPECT_EQ(std::get<cond::Zone>(r->conds[7]).colour->rgb, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_FALSE(std::get<cond::Zone>(r->conds[8]).colour.has_value());
    EXPECT_EQ(std::get<cond::Zone>(r->conds[9]).colour->rgb, (std::array<std::uint8_t, 3>{4, 5, 6}));
    EXPECT_FALSE(std::get<cond::Flag>(r->conds[10]).index.has_value());
    EXPECT_EQ(std::get<cond::Flag>(r->conds[11]).index, 3u);
    ASSERT_TRUE(r->maybe.has_value());
    EXPECT_TRUE(std::holds_alternative<cond::SomeAll>(*r->maybe));
    EXPECT_EQ(r->name, "raw \"quoted\" text");
    EXPECT_EQ(r->count, 1000u);
    // 0b1111_1111 is 255, the largest value this member takes.
    EXPECT_EQ(r->byte, 255);
    // int64 min is accepted, so the sign is applied before the range check: its magnitude alone
    // exceeds int64 max.
    EXPECT_EQ(r->big, std::numeric_limits<std::int64_t>::min());
    EXPECT_EQ(r->small, -128);
    EXPECT_EQ(r->d, std::numeric_limits<double>::infinity());
    EXPECT_EQ(r->f, 0.5f);
    EXPECT_EQ(r->ch, U'\u00e9');
    EXPECT_EQ(r->map, (std::map<std::string, std::int32_t>{{"a", 1}, {"b", -2}}));
    EXPECT_EQ(r->range, (std::tuple<std::uint32_t, std::uint32_t>{1, 2}));
    EXPECT_EQ(r->colour.rgb, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(r->id.value, 7u);
    EXPECT_EQ(r->opt->a, 0);
    EXPECT_EQ(r->capped->as_str(), "abcd");
    EXPECT_EQ(r->kind, Kind::Minimum);
}

// Keys left out take the record's own defaults, and record names are optional with whitespace
// allowed around punctuation.
TEST(NotationReader, DefaultsForMissingKeysAndNamesAreOptional) {
    auto bare = notation::from_bytes<Root>("(inner: (a: 1))");
    auto named = notation::from_bytes<Root>("Config ( inner : Inner ( a : 1 ) )");
    ASSERT_TRUE(bare && named);
    // The defaults shown: max is 8, range is (50, 75), kind is Maximum, and inner.b is false.
    EXPECT_EQ(bare->max->get(), 8u);
    EXPECT_EQ(bare->range, (std::tuple<std::uint32_t, std::uint32_t>{50, 75}));
    EXPECT_EQ(bare->kind, Kind::Maximum);
    EXPECT_FALSE(bare->inner.b);
    EXPECT_EQ(named->inner.a, bare->inner.a);
    // A raw identifier stands for its text, also as a record name.
    auto raw = notation::from_bytes<Root>("r#Config(r#inner: (a: 1))");
    // Raw identifiers are accepted both as the record name and as a key.
    ASSERT_TRUE(raw) << raw.error().display();
}

TEST(NotationReader, Strings) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {R"("plain")", "plain"},
        {R"("esc \" \' \\ \n \r \t \0 \u{41}\u{1F600}")",
         std::string("esc \" ' \\ \n \r \t ") + '\0' + " A\xf0\x9f\x98\x80"},
        {"\"multi\nline\"", "multi\nline"},
        {R"(r"no \n escapes")", R"(no \n escapes)"},
        {R"(r##"a "# b"##)", R"(a "# b)"},
        {"\"\xc3\xa9t\xc3\xa9\"", "\xc3\xa9t\xc3\xa9"},
    };
    for (const auto& [written, expected] : cases) {
        // Each string is placed into a minimal valid Config so only the name differs.
        auto r = notation::from_bytes<Root>("(inner: (a: 1), name: " + written + ")");
        ASSERT_TRUE(r) << written << ": " << r.error().display();
        EXPECT_EQ(r->name, expected) << written;
    }
}

TEST(NotationReader, Numbers) {
    struct FloatCase {
        std::string text;
        float value;
    };
    // Values round to the nearest float: 16777217 (2^24+1) becomes 16777216, 1e39 overflows to
    // infinity, and 1e-50 underflows to 0. A leading dot, trailing dot or plus sign is accepted.
    const std::vector<FloatCase> floats = {
        {"60", 60.0f},   {"5.", 5.0f},         {".5", 0.5f},     {"+1.5", 1.5f},
        {"-2", -2.0f},   {"1e3", 1000.0f},     {"1E-2", 0.01f},  {"0.1", 0.1f},
        {"1e39", std::numeric_limits<float>::infinity()},        {"-1e39", -std::numeric_limits<float>::infinity()},
        {"1e-50", 0.0f}, {"16777217", 16777216.0f},              {"inf", std::numeric_limits<float>::infinity()},
        {"+inf", std::numeric_limits<float>::infinity()},        {"-inf", -std::numeric_limits<float>::infinity()},
    };
    for (const auto& c : floats) {
        auto r = notation::from_bytes<Root>("(inner: (a: 1), f: " + c.text + ")");
        ASSERT_TRUE(r) << c.text << ": " << r.error().display();
        EXPECT_EQ(r->f, c.value) << c.text;
    }
    for (std::string nan : {"NaN", "+NaN", "-NaN"}) {
        auto r = notation::from_bytes<Root>("(inner: (a: 1), f: " + nan + ", d: " + nan + ")");
        ASSERT_TRUE(r) << nan;
        EXPECT_TRUE(std::isnan(r->f) && std::isnan(r->d));
        // The sign of NaN is kept in the double member: "-NaN" sets the sign bit, the others leave
        // it clear.
        EXPECT_EQ(std::signbit(r->d), nan[0] == '-');
    }
    auto d = notation::from_bytes<Root>("(inner: (a: 1), d: 0.1)");
    ASSERT_TRUE(d);
    // d is a double, so 0.1 must equal the double nearest 0.1.
    EXPECT_EQ(d->d, 0.1);

    struct IntCase {
        std::string text;
        std::int64_t value;
    };
    // Underscores may appear anywhere after the first digit ("1__0_" is 10); a leading underscore
    // is refused, as the error cases show.
    const std::vector<IntCase> ints = {
        {"0x1F", 31}, {"0o17", 15}, {"0b101", 5}, {"1_000", 1000}, {"1__0_", 10},
        {"+5", 5},    {"-0x10", -16}, {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
    };
    for (const auto& c : ints) {
        auto r = notation::from_bytes<Root>("(inner: (a: 1), big: " + c.text + ")");
        ASSERT_TRUE(r) << c.text << ": " << r.error().display();
        EXPECT_EQ(r->big, c.value) << c.text;
    }
    // max accepts the full uint64 range as long as the value is not zero.
    auto u = notation::from_bytes<Root>("(max: Some(18446744073709551615), inner: (a: 1))");
    ASSERT_TRUE(u);
    EXPECT_EQ(u->max->get(), std::numeric_limits<std::uint64_t>::max());
}

TEST(NotationReader, ExtensionLines) {
    // implicit_some lets a bare value fill an optional (max: 5, opt: (a: 4), Flag(2)).
    // unwrap_newtypes drops a one-field tuple struct's parentheses (colour, id).
    // unwrap_variant_newtypes writes a variant's payload inline (FirstTo, Wrap). The second
    // attribute line shows that spaces and a trailing comma are allowed inside enable.
    const std::string text =
        "// extensions come first\n"
        "#![enable(implicit_some)]\n"
        "#![ enable ( unwrap_newtypes , unwrap_variant_newtypes , ) ]\n"
        "(max: 5, inner: (a: 1), colour: (1, 2, 3), id: 7, opt: (a: 4),\n"
        " conds: [FirstTo(GreaterEqual, 10), Wrap(a: 3), Zone((1, 2), (9, 9, 9)), Flag(2), "
        "LastWith((Less, 1))])";
    auto r = notation::from_bytes<Root>(text);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->max->get(), 5u);
    EXPECT_EQ(r->colour.rgb, (std::array<std::uint8_t, 3>{1, 2, 3}));
    EXPECT_EQ(r->id.value, 7u);
    EXPECT_EQ(r->opt->a, 4);
    EXPECT_EQ(std::get<cond::FirstTo>(r->conds[0]).cmp.value, 10);
    EXPECT_EQ(std::get<cond::Wrap>(r->conds[1]).inner.a, 3);
    EXPECT_EQ(std::get<cond::Zone>(r->conds[2]).colour->rgb, (std::array<std::uint8_t, 3>{9, 9, 9}));
    EXPECT_EQ(std::get<cond::Flag>(r->conds[3]).index, 2u);

    // Options can enable extensions too.
    notation::Options options;
    // Setting the flag in Options has the same effect as the attribute line, so the bare 5 for max
    // parses.
    options.extensions.implicit_some = true;
    EXPECT_EQ(error_of("(max: 5, inner: (a: 1))", options), "ok");
}

TEST(NotationReader, UnknownKeysCanBeSkipped) {
    const std::string text =
        "(inner: (a: 1, junk: Foo(x: [1, 2.5, \"s\", -0x10], y: Some((1, 'c', inf)), z: Bar),"
        " more: {\"k\": r#\"v\"#, \"n\": None}, unit: (), flag: true), q: -1e-3, w: (a: 1, b: [])) ";
    notation::Options options;
    // Without this option the same text fails at the first unknown key.
    options.allow_unknown_keys = true;
    auto r = notation::from_bytes<Root>(text, options);
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->inner.a, 1);
    // Only the start is compared because the message goes on to list every field of Inner.
    EXPECT_EQ(error_of(text).substr(0, 42), "1:20: Unexpected field named `junk` in `In");
    // Skipped values must still be well formed: a missing comma or a stray byte inside one is
    // still an error.
    EXPECT_EQ(error_of("(inner: (a: 1, junk: [1 2]))", options), "1:25: Expected comma");
    EXPECT_EQ(error_of("(inner: (a: 1, junk: ?))", options), "1:22: Unexpected byte '?'");
}

// Builds depth levels of "(v: [" followed by as many "])", so each level opens a record and a
// list.
std::string nested_trees(std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += "(v: [";
    for (std::size_t i = 0; i < depth; ++i) text += "])";
    return text;
}

TEST(NotationReader, NestingLimit) {
    // Each tree level is a record and a list: 64 levels are 128 nesting levels.
    EXPECT_TRUE((notation::from_bytes<Tree>(nested_trees(64))));
    auto deep = notation::from_bytes<Tree>(nested_trees(65));
    ASSERT_FALSE(deep);
    EXPECT_TRUE(deep.error().message.starts_with(
        "Exceeded recursion limit, try increasing the limit"));
    // Each level is 5 bytes, so the 65th record's `(` is at column 321, and the error is reported
    // just past it at 5*64+2 = 322.
    EXPECT_EQ(deep.error().pos, (notation::Position{1, 5 * 64 + 2}));

    notation::Options options;
    // With a limit of 4, two levels (4 nesting levels) pass and three (6) fail.
    options.recursion_limit = 4;
    EXPECT_TRUE((notation::from_bytes<Tree>(nested_trees(2), options)));
    EXPECT_FALSE((notation::from_bytes<Tree>(nested_trees(3), options)));
}

// 100000 unclosed levels must be refused by the limit. The test passes only if the reader stops
// before its recursion exhausts the stack.
TEST(NotationReader, HugeNestingIsRefusedWithoutExhaustingTheStack) {
    std::string text = "(inner: (a: 1), conds: [";
    for (int i = 0; i < 100000; ++i) text += "And([";
    auto r = notation::from_bytes<Root>(text);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Exceeded recursion limit"));

    std::string trees;
    for (int i = 0; i < 100000; ++i) trees += "(v: [";
    // The same holds for Tree's record-and-list nesting.
    EXPECT_FALSE(notation::from_bytes<Tree>(trees));

    // Comments nest without recursion.
    std::string comments;
    for (int i = 0; i < 100000; ++i) comments += "/*";
    for (int i = 0; i < 100000; ++i) comments += "*/";
    EXPECT_EQ(error_of(comments + "(inner: (a: 1))"), "ok");
    // The first 150000 bytes are 75000 openers and no closers. With the 15-byte record after them,
    // the error lands one past the end of input, at 150016.
    EXPECT_EQ(error_of(comments.substr(0, 150000) + "(inner: (a: 1))"),
              "1:150016: Unclosed block comment");
}

TEST(NotationReader, IdentifierTexts) {
    // identifier_text backquotes a valid identifier and adds r# when only the raw form can hold it
    // (a dot, a leading digit). It falls back to a quoted string marked invalid when even that
    // cannot hold it (a space, empty text).
    EXPECT_EQ(notation::identifier_text("world"), "`world`");
    EXPECT_EQ(notation::identifier_text("a.b"), "`r#a.b`");
    EXPECT_EQ(notation::identifier_text("1x"), "`r#1x`");
    EXPECT_EQ(notation::identifier_text("a b"), "\"a b\"_[invalid identifier]");
    EXPECT_EQ(notation::identifier_text(""), "\"\"_[invalid identifier]");
}

}  // namespace
