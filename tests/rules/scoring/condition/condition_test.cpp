/*
 * Tests the scoring conditions that decide which players or teams satisfy a rule. Each condition
 * is read from the configuration notation and then fed score tables step by step through
 * satisfying(), and the returned set is compared with the expected one. A nullopt result means the
 * condition does not hold, while an engaged empty set means it holds with no particular id, and
 * the tests keep the two apart. Stateful LastWith conditions are checked across steps, through
 * copies and after reset(). The later tests cover the accepted written forms, the exact reader
 * errors with their line and column, and the reader's nesting limit.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "rules/deserialise_config.hpp"
#include "rules/scoring/condition/condition.hpp"
#include "utils/notation/reader.hpp"

namespace {
using namespace skarvelons::rules::scoring::condition;
using skarvelons::world::player::id::PlayerId;
namespace notation = skarvelons::utils::notation;

using Table = std::map<PlayerId, Score>;
using Ids = std::optional<std::set<PlayerId>>;

// Builds a PlayerId-keyed table from raw ids; if an id repeats, emplace keeps its first score.
Table table(std::initializer_list<std::pair<std::uint32_t, Score>> scores) {
    Table t;
    for (auto [id, score] : scores) t.emplace(PlayerId(id), score);
    return t;
}

// Wraps the set in an optional so it compares directly with satisfying()'s result; ids({}) is an
// engaged empty set, which is not the same as `none`.
Ids ids(std::initializer_list<std::uint32_t> list) {
    std::set<PlayerId> s;
    for (auto id : list) s.insert(PlayerId(id));
    return s;
}

// The expected result whenever a condition does not hold at all.
const Ids none = std::nullopt;

// A player condition written in the configuration notation.
Condition<PlayerId> cond(const std::string& text, const std::string& header = "") {
    // The text is wrapped in Player(...) so the reader produces the player alternative of
    // AnyCondition; the header goes in front of that, so an extension line can precede the value.
    auto any = notation::from_bytes<AnyCondition>(header + "Player(" + text + ")");
    // A read failure becomes a test failure showing the reader's message, and the next line then
    // returns a default Condition so the calling test can keep running.
    EXPECT_TRUE(any) << text << ": " << (any ? "" : any.error().display());
    if (!any) return {};
    // std::get on any::Player matches the wrapping done above.
    return std::get<any::Player>(*any).cond;
}

// Reads the text exactly as given, so each caller writes the Player or Team wrapper itself; the
// result is "ok" or the displayed error.
std::string read_error(const std::string& text, const std::string& header = "") {
    auto any = notation::from_bytes<AnyCondition>(header + text);
    return any ? "ok" : any.error().display();
}

// One call of satisfying(): the table passed in and the result expected from it.
struct Step {
    Table scores;
    Ids expected;
};

// The condition is read once, and the same object is called for every step, so a stateful
// condition's memory carries over from one step to the next. The same timer goes to every step,
// and nullopt stands for no match timer.
void run(const std::string& text, const std::vector<Step>& steps, std::optional<double> timer = std::nullopt) {
    auto c = cond(text);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        // The step index tells which call in a sequence went wrong.
        EXPECT_EQ(c.satisfying(steps[i].scores, timer), steps[i].expected) << text << " step " << i;
    }
}

TEST(Condition, Evaluation) {
    // None fails even when scores exist; SomeEmpty holds with an empty set; SomeAll holds with
    // every listed id, which is an empty set on an empty table.
    run("None", {{table({{1, 100}}), none}, {table({}), none}});
    run("SomeEmpty", {{table({{1, 3}}), ids({})}, {table({}), ids({})}});
    run("SomeAll", {{table({{1, 3}, {4, -1}}), ids({1, 4})}, {table({}), ids({})}});
    // FirstTo returns the ids whose score passes the comparison (12 and 10 against ≥ 10). When no
    // id passes, as with 9 and 1, the result is none rather than an empty set.
    run("FirstTo((GreaterEqual, 10))", {{table({{1, 12}, {2, 10}, {3, 4}}), ids({1, 2})},
                                         {table({{1, 9}, {2, 1}}), none}});
    run("FirstTo((Equal, 0))", {{table({{1, 0}, {2, 1}}), ids({1})}});
    // With exclusive set, a tie for the maximum (5 and 5) gives none, as does an empty table.
    // Without exclusive, both tied ids are returned.
    run("Extremum(type: Maximum, exclusive: true)", {{table({{1, 5}, {2, 5}, {3, 1}}), none},
                                                     {table({{1, 5}, {2, 6}}), ids({2})},
                                                     {table({}), none}});
    run("Extremum(type: Maximum, exclusive: false)", {{table({{1, 5}, {2, 5}, {3, 1}}), ids({1, 2})}});
    run("Extremum(type: Minimum, exclusive: false)", {{table({{1, -3}, {2, 7}}), ids({1})}});
    // An And, Or or Multiple with no children never holds.
    run("And([])", {{table({{1, 1}}), none}});
    run("Or([])", {{table({{1, 1}}), none}});
    run("Multiple(conds: [], necessary: 1, reduction: Union)", {{table({{1, 1}}), none}});
    // Step one: {1} from ≥ 5 and {2} from < 0 intersect to an empty set that still holds. Step
    // two: the < 0 child fails, so the whole And is none.
    run("And([FirstTo((GreaterEqual, 5)), FirstTo((Less, 0))])", {{table({{1, 6}, {2, -1}}), ids({})},
                                                                  {table({{1, 6}}), none}});
    // {1, 2} from SomeAll intersected with {1} from > 1 gives {1}.
    run("And([SomeAll, FirstTo((Greater, 1))])", {{table({{1, 2}, {2, 1}}), ids({1})}});
    // The failing None child is skipped, and the Or holds with SomeEmpty's empty set.
    run("Or([SomeEmpty, None])", {{table({{1, 2}}), ids({})}});
    // Or unites the children that hold, {1} ∪ {2}; if neither child holds, the Or is none.
    run("Or([FirstTo((Greater, 5)), FirstTo((Less, 0))])", {{table({{1, 6}, {2, -1}, {3, 2}}), ids({1, 2})},
                                                            {table({{3, 2}}), none}});
}

TEST(Condition, MultipleCountsTheSetsThatHold) {
    // Children yielding {1}, nothing and {3}.
    const std::string children = "[FirstTo((Equal, 1)), FirstTo((Equal, 2)), FirstTo((Equal, 3))]";
    const Table t = table({{1, 1}, {3, 3}, {4, 4}});
    // Two of the three children hold, so necessary 2 is met and their union is {1, 3}.
    run("Multiple(conds: " + children + ", necessary: 2, reduction: Union)", {{t, ids({1, 3})}});
    // Only two children hold, so necessary 3 fails.
    run("Multiple(conds: " + children + ", necessary: 3, reduction: Union)", {{t, none}});
    // The intersection of {1} and {3} is empty, but it still holds.
    run("Multiple(conds: " + children + ", necessary: 2, reduction: Intersection)", {{t, ids({})}});
    // Any two of three; the intersection of all that hold.
    const std::string abc =
        "[FirstTo((GreaterEqual, 2)), FirstTo((GreaterEqual, 3)), FirstTo((GreaterEqual, 10))]";
    // Table one: ≥ 2 gives {1, 2, 3}, ≥ 3 gives {2, 3}, ≥ 10 fails, so two hold and their
    // intersection is {2, 3}. Table two: only ≥ 2 holds, which is not enough. Table three: all
    // three hold, {1, 2} ∩ {1, 2} ∩ {1} = {1}.
    run("Multiple(conds: " + abc + ", necessary: 2, reduction: Intersection)",
        {{table({{1, 2}, {2, 3}, {3, 4}}), ids({2, 3})}, {table({{1, 2}}), none},
         {table({{1, 10}, {2, 3}}), ids({1})}});
}

TEST(Condition, LastWithRemembersTheLastIds) {
    // With both ids above zero it gives none; once only id 1 is above zero it gives {1}; when no
    // id is left above zero it returns the set it remembered.
    run("LastWith((Greater, 0))", {{table({{1, 2}, {2, 1}}), none},
                                   {table({{1, 1}, {2, 0}}), ids({1})},
                                   {table({{1, 0}, {2, 0}}), ids({1})}});
    // Both ids leave at once, so both are remembered together and returned as {1, 2}.
    run("LastWith((Greater, 0))", {{table({{1, 2}, {2, 2}}), none}, {table({{1, 0}, {2, 0}}), ids({1, 2})}});
    // On the first step no id matches and nothing is remembered, so the result is an empty set
    // that holds.
    run("LastWith((Greater, 0))", {{table({{1, 0}, {2, 0}}), ids({})}});

    // Inside an Or, a LastWith keeps updating though an earlier child holds.
    auto c = cond("Or([SomeEmpty, LastWith((Greater, 0))])");
    // This call already gives {} through SomeEmpty, and the LastWith child records {1, 2} during
    // it. The next call returns {1, 2} only because of that record.
    EXPECT_EQ(c.satisfying(table({{1, 1}, {2, 1}}), std::nullopt), ids({}));
    EXPECT_EQ(c.satisfying(table({{1, 0}, {2, 0}}), std::nullopt), ids({1, 2}));

    // A copy copies the memory.
    auto a = cond("LastWith((Greater, 0))");
    a.satisfying(table({{7, 1}}), std::nullopt);
    // The copy is made after `a` remembered {7}, so b returns {7} when 7 drops to zero.
    auto b = a;
    EXPECT_EQ(b.satisfying(table({{7, 0}}), std::nullopt), ids({7}));
}

TEST(Condition, ResetForgetsEveryMemory) {
    auto c = cond(
        "Or([LastWith((Greater, 0)), And([SomeAll, LastWith((Greater, 1))]), "
        "Multiple(conds: [LastWith((Greater, 2))], necessary: 1, reduction: Union)])");
    // A single id above 0, 1 and 2 fills the memory of all three LastWith children with {1}.
    c.satisfying(table({{1, 5}}), std::nullopt);
    EXPECT_EQ(c.satisfying(table({{1, 0}}), std::nullopt), ids({1}));
    c.reset();
    // With the memories cleared, a table with no id above zero gives the empty set, not {1}.
    EXPECT_EQ(c.satisfying(table({{1, 0}}), std::nullopt), ids({}));
    // Reaches into the first child of the Or to check its memory directly.
    auto& last = std::get<variant::LastWith<PlayerId>>(std::get<variant::Or<PlayerId>>(c).conds[0]);
    EXPECT_TRUE(last.last.empty());

    // The same reset through AnyCondition must also reach a Team condition; TeamId 3 scoring 1
    // fills its memory first.
    AnyCondition any = *notation::from_bytes<AnyCondition>("Team(LastWith((Greater, 0)))");
    auto& team = std::get<any::Team>(any).cond;
    team.satisfying({{skarvelons::world::team::TeamId(3), 1}}, std::nullopt);
    any.reset();
    EXPECT_TRUE(std::get<variant::LastWith<skarvelons::world::team::TeamId>>(team).last.empty());
}

TEST(Condition, TimerComparisons) {
    const Table t = table({{1, 0}, {2, 9}});
    // Without a timer value, Timer never holds.
    run("Timer((GreaterEqual, 300.0))", {{t, none}});  // no match timer
    // At exactly 300 the condition holds for every listed id, and on an empty table it holds with
    // an empty set.
    run("Timer((GreaterEqual, 300.0))", {{t, ids({1, 2})}, {table({}), ids({})}}, 300.0);
    run("Timer((GreaterEqual, 300.0))", {{t, none}}, 299.9);
    // A missing timer is not treated as zero, because even ≥ 0 fails.
    run("Timer((GreaterEqual, 0))", {{t, none}});

    const double nan = std::numeric_limits<double>::quiet_NaN();
    // By IEEE rules, every ordered comparison and Equal are false when either side is NaN, so each
    // of these gives none.
    for (std::string op : {"Less", "LessEqual", "Equal", "GreaterEqual", "Greater"}) {
        run("Timer((" + op + ", 1.0))", {{t, none}}, nan);
        run("Timer((" + op + ", NaN))", {{t, none}}, 1.0);
    }
    // NotEqual is true whenever a NaN is involved, including NaN against NaN, so every id is
    // returned.
    run("Timer((NotEqual, 1.0))", {{t, ids({1, 2})}}, nan);
    run("Timer((NotEqual, NaN))", {{t, ids({1, 2})}}, nan);
}

TEST(Comparison, OperatorsOnScores) {
    struct Row {
        Op op;
        std::set<std::uint32_t> ids;
    };
    // Scores 4, 5 and 6 are compared against 5, one row per operator.
    const Table t = table({{1, 4}, {2, 5}, {3, 6}});
    const std::vector<Row> rows = {{Op::Less, {1}},      {Op::LessEqual, {1, 2}},    {Op::Equal, {2}},
                                   {Op::NotEqual, {1, 3}}, {Op::GreaterEqual, {2, 3}}, {Op::Greater, {3}}};
    for (const auto& row : rows) {
        std::set<PlayerId> expected;
        for (auto id : row.ids) expected.insert(PlayerId(id));
        // The operator is printed as an integer to identify the failing row.
        EXPECT_EQ(ids_with(Comparison<Score>{row.op, 5}, t), expected) << static_cast<int>(row.op);
    }
}

TEST(Condition, WrittenForms) {
    // The long Comparison(...) form and the bare tuple form are both accepted.
    EXPECT_EQ(read_error("Player(FirstTo(Comparison(GreaterEqual, 10)))"), "ok");
    EXPECT_EQ(read_error("Team(SomeEmpty)"), "ok");
    EXPECT_EQ(read_error("Player(Timer((Less, 60)))"), "ok");
    // A trailing comma inside a list is accepted.
    EXPECT_EQ(read_error("Player(And([FirstTo((GreaterEqual, 3)), LastWith((Greater, 0)),]))"), "ok");
    EXPECT_EQ(read_error("Player(Multiple(conds: [FirstTo((GreaterEqual, 5)), Extremum(type: Maximum, "
                         "exclusive: false)], necessary: 1, reduction: Union))"),
              "ok");
    // With the unwrap_variant_newtypes extension, FirstTo and Timer can take the pair without its
    // own parentheses, while LastWith still takes the parenthesised pair.
    const std::string unwrap = "#![enable(unwrap_variant_newtypes)]\n";
    EXPECT_EQ(read_error("Player(FirstTo(GreaterEqual, 10))", unwrap), "ok");
    EXPECT_EQ(read_error("Player(Timer(Less, 60))", unwrap), "ok");
    EXPECT_EQ(read_error("Player(LastWith((Greater, 0)))", unwrap), "ok");
    EXPECT_EQ(read_error("Player(And([SomeAll]))", unwrap), "ok");
    auto c = cond("FirstTo(GreaterEqual, 10)", unwrap);
    // The unwrapped form gives the same comparison as the tuple form.
    EXPECT_EQ(std::get<variant::FirstTo<PlayerId>>(c).cmp, (Comparison<Score>{Op::GreaterEqual, 10}));
}

TEST(Condition, ReadingErrors) {
    // Messages have the form line:column: text. For "Player(Always)" the prefix takes 7 characters
    // and the name takes columns 8 to 13, so the position reported is column 14, just after the
    // name.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"Player(Always)",
         "1:14: Unexpected variant named `Always` in enum `Condition`, expected one of `FirstTo`, "
         "`LastWith`, `Extremum`, `Timer`, `Multiple`, `And`, `Or`, `SomeAll`, `SomeEmpty`, `None` instead"},
        {"Everyone(None)",
         "1:9: Unexpected variant named `Everyone` in enum `AnyCondition`, expected either `Player` or "
         "`Team` instead"},
        {"Player(FirstTo((Above, 1)))",
         "1:22: Unexpected variant named `Above` in enum `Op`, expected one of `Less`, `LessEqual`, "
         "`Equal`, `NotEqual`, `GreaterEqual`, `Greater` instead"},
        {"Player(Extremum(type: Middle, exclusive: true))",
         "1:29: Unexpected variant named `Middle` in enum `ExtremumType`, expected either `Minimum` or "
         "`Maximum` instead"},
        {"Player(Multiple(conds: [], necessary: 1, reduction: Both))",
         "1:57: Unexpected variant named `Both` in enum `SetReduction`, expected either `Union` or "
         "`Intersection` instead"},
        {"Player(Extremum(exclusive: true))", "1:32: Unexpected missing field `type` in `Extremum`"},
        {"Player(Extremum(type: Maximum))", "1:30: Unexpected missing field `exclusive` in `Extremum`"},
        {"Player(Multiple(necessary: 1, reduction: Union))", "1:47: Unexpected missing field `conds` in `Multiple`"},
        {"Player(Multiple(conds: [], reduction: Union))", "1:44: Unexpected missing field `necessary` in `Multiple`"},
        {"Player(Multiple(conds: [], necessary: 1))", "1:40: Unexpected missing field `reduction` in `Multiple`"},
        {"Player(Extremum(type: Maximum, exclusive: true, strict: true))",
         "1:55: Unexpected field named `strict` in `Extremum`, expected either `type` or `exclusive` instead"},
        {"Player(Multiple(conds: [], necessary: 1, reduction: Union, at_least: 1))",
         "1:68: Unexpected field named `at_least` in `Multiple`, expected one of `conds`, `necessary`, "
         "`reduction` instead"},
        {"Player(Multiple(conds: [], necessary: 0, reduction: Union))",
         "1:40: Expected a nonzero usize but found the unsigned integer `0` instead"},
        {"Player(FirstTo((GreaterEqual)))",
         "1:29: Expected tuple struct Comparison with 2 elements but found one element"},
        {"Player(FirstTo(()))", "1:17: Expected tuple struct Comparison with 2 elements but found zero elements"},
        {"Player(LastWith())", "1:17: Expected tuple variant Condition::LastWith with 1 element but found zero elements"},
        {"Player(LastWith(GreaterEqual, 1))", "1:29: Expected struct `Comparison` but found `GreaterEqual`"},
        {"Player(FirstTo(GreaterEqual, 10))", "1:28: Expected struct `Comparison` but found `GreaterEqual`"},
        {"Player(FirstTo((GreaterEqual, 2147483648)))", "1:41: Integer is out of bounds"},
        {"Player(None())", "1:12: Expected closing `)`"},
        {"Player(FirstTo)", "1:15: Expected opening `(`"},
    };
    // Each failure message includes the text that was read.
    for (const auto& [text, expected] : cases) EXPECT_EQ(read_error(text), expected) << text;

    // With the extension the long forms are refused, LastWith keeps its own.
    const std::string unwrap = "#![enable(unwrap_variant_newtypes)]\n";
    EXPECT_EQ(read_error("Player(FirstTo((GreaterEqual, 10)))", unwrap), "2:16: Expected identifier");
    EXPECT_EQ(read_error("Player(LastWith(GreaterEqual, 1))", unwrap),
              "2:29: Expected struct `Comparison` but found `GreaterEqual`");
}

TEST(Condition, DeepTreesHitTheNestingLimit) {
    std::string deep;
    // Forty nested Ands stay within the limit.
    for (int i = 0; i < 40; ++i) deep += "And([";
    deep += "SomeAll";
    for (int i = 0; i < 40; ++i) deep += "])";
    EXPECT_EQ(read_error("Player(" + deep + ")"), "ok");

    std::string too_deep;
    // 100000 unclosed Or([ hit the recursion limit before the reader reaches the end of the input,
    // so the error reported is the limit and not an unclosed bracket.
    for (int i = 0; i < 100000; ++i) too_deep += "Or([";
    auto r = notation::from_bytes<AnyCondition>("Player(" + too_deep);
    ASSERT_FALSE(r);
    EXPECT_TRUE(r.error().message.starts_with("Exceeded recursion limit, try increasing the limit"));

    // Through the whole configuration.
    auto config = skarvelons::rules::deserialise_config(
        "(world: (size: (1, 1)), blocks: (block_size: 1, grid_size: (1, 1), ops: []), scoring: (win: Player(" +
        too_deep);
    ASSERT_FALSE(config);
    // deserialise_config puts text ahead of the reader's message, so only the part after the colon
    // is matched.
    EXPECT_TRUE(config.error().find(": Exceeded recursion limit") != std::string::npos) << config.error();
}

}  // namespace
