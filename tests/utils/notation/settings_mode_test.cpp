// The reader as the client settings file uses it: unknown keys skipped with
// their value, sets and non-empty lists, map keys given twice.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "records.hpp"
#include "utils/non_empty.hpp"
#include "utils/notation/reader.hpp"

namespace {
namespace notation = skarvelons::utils::notation;
using namespace notation_test;

// set and points must appear and map may be left out; points is NonEmpty, so an empty list there
// is refused.
struct Lists {
    std::set<std::uint16_t> set;
    skarvelons::utils::NonEmpty<std::uint8_t> points;
    std::map<Kind, std::vector<std::uint8_t>> map;

    static constexpr std::string_view type_name = "Lists";
    static constexpr auto fields = std::tuple{
        required("set", &Lists::set),
        required("points", &Lists::points),
        field("map", &Lists::map),
    };
};

// Returns "ok" on success, otherwise the error's display text in line:column: message form, so
// cases compare as plain strings; settings options are the default.
std::string error_of(std::string_view text, notation::Options options = notation::Options::settings()) {
    auto r = notation::from_bytes<Lists>(text, options);
    return r ? "ok" : r.error().display();
}

TEST(NotationSettingsMode, SetsKeepOneCopyInOrderAndNonEmptyListsRefuseNothing) {
    // This call passes no options yet still reads the trailing comma and the repeated 5; the set
    // keeps 1, 3 and 5 once each, sorted.
    auto r = notation::from_bytes<Lists>("(set: [5, 1, 5, 3,], points: [4, 2], map: {})");
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->set, (std::set<std::uint16_t>{1, 3, 5}));
    ASSERT_EQ(r->points.size(), 2u);
    EXPECT_EQ(r->points[0], 4);
    EXPECT_EQ(r->points[1], 2);
    EXPECT_EQ(r->points.first(), 4);
    EXPECT_EQ(r->points.last(), 2);

    // Column 21 is just past the empty list's closing bracket.
    EXPECT_EQ(error_of("(set: [], points: [])"), "1:21: Expected a non-empty list but found an empty list instead");
    // Column 10 is the 2 where a comma was due.
    EXPECT_EQ(error_of("(set: [1 2], points: [1])"), "1:10: Expected comma");
    // 70000 exceeds the uint16_t maximum of 65535; column 13 is just past the number.
    EXPECT_EQ(error_of("(set: [70000], points: [1])"), "1:13: Integer is out of bounds");
}

TEST(NotationSettingsMode, MapKeyGivenTwiceKeepsTheLastValue) {
    // Minimum appears twice; the second list, [2, 3], replaces [1], leaving two keys.
    auto r = notation::from_bytes<Lists>(
        "(set: [], points: [0], map: {Minimum: [1], Maximum: [], Minimum: [2, 3]})", notation::Options::settings());
    ASSERT_TRUE(r) << r.error().display();
    EXPECT_EQ(r->map.size(), 2u);
    EXPECT_EQ(r->map.at(Kind::Minimum), (std::vector<std::uint8_t>{2, 3}));
    EXPECT_TRUE(r->map.at(Kind::Maximum).empty());
}

struct SkipCase {
    std::string text;
    std::string expected;
};

TEST(NotationSettingsMode, UnknownKeysAreSkippedOnlyWhenWellFormed) {
    // An unknown key's value is parsed in full, through lists, records, options, raw strings and
    // chars, so a malformed value still fails; known fields keep their duplicate and missing
    // checks.
    const std::vector<SkipCase> cases = {
        {"(set: [], points: [0], extra: 5)", "ok"},
        {"(extra: [1, (a: 2), \"x\"], set: [], points: [0])", "ok"},
        {"(set: [], extra: Some(Rec(a: 1, b: [Foo, Bar(2)])), points: [0])", "ok"},
        {"(set: [], points: [0], extra: {1: r#\"raw\"#, \"k\": 'c'},)", "ok"},
        {"(set: [], points: [0], extra: [1, 2)", "1:36: Expected comma"},
        {"(set: [], points: [0], extra: [1, 2", "1:36: Unexpected end of RON"},
        {"(set: [], points: [0], extra: (a: 1 b: 2))", "1:37: Expected comma"},
        {"(set: [], points: [0], extra: ?)", "1:31: Unexpected byte '?'"},
        {"(set: [], points: [0], extra 5)", "1:30: Expected colon"},
        {"(set: [], set: [1], points: [0])", "1:14: Unexpected duplicate field `set` in `Lists`"},
        {"(set: [])", "1:9: Unexpected missing field `points` in `Lists`"},
    };
    // Streaming c.text names the failing case; without settings the refusal below points at column
    // 29, the colon after the unknown key.
    for (const auto& c : cases) EXPECT_EQ(error_of(c.text), c.expected) << c.text;
    // Without settings mode an unknown key is refused.
    EXPECT_EQ(error_of("(set: [], points: [0], extra: 5)", notation::Options{}),
              "1:29: Unexpected field named `extra` in `Lists`, expected one of `set`, `points`, `map` instead");
}

}  // namespace
