/*
 * Checks how the scoring record is read: its defaults, the controller with its event handlers and
 * player and team subconfigs, the win condition, the orderings, and the checks done while reading.
 * A handler pairs a listener variant (Kill, Death, Time, Occupation or Flag) with a score and an
 * output. ScoringControllerSubconfig::validate is tested directly on constructed values. Parse
 * errors are compared against error_at, which rebuilds the same full text to find the expected
 * column next to a needle. Time periods and zone periods and capture times that are not finite, or
 * not in range, are refused when the file is read.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "parse.hpp"

namespace {
using namespace skarvelons::rules::config;
using namespace skarvelons::rules::config::scoring;
namespace condition = skarvelons::rules::scoring::condition;
using skarvelons::utils::Vec2;
using skarvelons::world::team::TeamId;
using config_test::error_at;
using config_test::error_of;
using config_test::parse;

// Absent and empty Scoring records must both equal a default ScoringConfig. That default is one
// Kill handler scoring 1 for Both, no min or max limits, win and elimination both Player(None),
// descending orderings, and joining mid-game allowed.
TEST(ScoringConfig, Defaults) {
    auto missing = parse("");
    auto empty = parse("scoring: Scoring()");
    ASSERT_TRUE(missing && empty);
    const ScoringConfig& s = missing->scoring;
    EXPECT_EQ(s, empty->scoring);
    EXPECT_EQ(s, ScoringConfig{});
    ASSERT_EQ(s.controller.events.size(), 1u);
    EXPECT_TRUE(std::holds_alternative<listener::Kill>(s.controller.events[0].listener));
    EXPECT_EQ(s.controller.events[0].score, 1);
    EXPECT_EQ(s.controller.events[0].output, ScoringOutput::Both);
    EXPECT_EQ(s.controller.player, ScoringControllerSubconfig{});
    EXPECT_EQ(s.controller.player.init, 0);
    EXPECT_FALSE(s.controller.player.min || s.controller.player.max || s.controller.team.min ||
                 s.controller.team.max);
    EXPECT_FALSE(s.controller.remove_empty_teams);
    // Loops over pointers so that win and elimination are checked by the same code.
    for (const auto* c : {&s.win, &s.elimination}) {
        ASSERT_TRUE(std::holds_alternative<condition::any::Player>(*c));
        EXPECT_TRUE(std::holds_alternative<condition::variant::None>(std::get<condition::any::Player>(*c).cond));
    }
    EXPECT_EQ(s.player_ordering, ScoreOrdering::Descending);
    EXPECT_EQ(s.team_ordering, ScoreOrdering::Descending);
    EXPECT_TRUE(s.can_join_midgame);
}

// The handler record name is optional and output defaults to Both. Occupation takes a zone plus a
// colour that may be Some, None or left out entirely.
TEST(ScoringConfig, ControllerAndHandlers) {
    auto r = parse(R"(scoring: Scoring(
        controller: ScoringController(
            events: [
                ScoringEventHandler(listener: Death, score: -1),
                (listener: Kill, score: 2, output: Player),
                (listener: Time(30), score: 1, output: Team),
                (listener: Occupation(OccupationZone(p0: (-5, -5), p1: (5, 5), period: 1), Some(CustomAlpha(60))), score: 3),
                (listener: Occupation(OccupationZone(owner: Some(TeamId(1)), p0: (5, 5), p1: (-5, -5), capture_time: 3, period: 2)), score: 1),
                (listener: Occupation((p0: (0, 0), p1: (1, 1), period: 0.5), None), score: 1),
                (listener: Flag(None), score: 5),
                (listener: Flag(Some(1)), score: 7, output: Team),
            ],
            player: ScoringControllerSubconfig(min: Some(0)),
            team: (init: 3, max: Some(10)),
            remove_empty_teams: true,
        ),
        win: Team(FirstTo((GreaterEqual, 10))),
        player_ordering: Ascending,
        can_join_midgame: false,
    ))");
    ASSERT_TRUE(r) << r.error();
    const auto& c = r->scoring.controller;
    ASSERT_EQ(c.events.size(), 8u);
    EXPECT_TRUE(std::holds_alternative<listener::Death>(c.events[0].listener));
    EXPECT_EQ(c.events[0].score, -1);
    EXPECT_EQ(c.events[0].output, ScoringOutput::Both);
    EXPECT_EQ(c.events[1].output, ScoringOutput::Player);
    EXPECT_EQ(std::get<listener::Time>(c.events[2].listener).period, 30.0f);
    // A zone written without capture_time or owner gets capture time 0 and no owner.
    const auto& drawn = std::get<listener::Occupation>(c.events[3].listener);
    EXPECT_EQ(drawn.zone.p0, (Vec2{-5, -5}));
    EXPECT_EQ(drawn.zone.capture_time, 0.0f);
    EXPECT_EQ(drawn.zone.period, 1.0f);
    EXPECT_FALSE(drawn.zone.owner.has_value());
    EXPECT_EQ(drawn.colour, TeamZoneColour{colour_choice::CustomAlpha{60}});
    // Corners written as (5, 5) then (-5, -5) are accepted in that order.
    const auto& owned = std::get<listener::Occupation>(c.events[4].listener);
    EXPECT_EQ(owned.zone.owner, TeamId(1));
    EXPECT_EQ(owned.zone.capture_time, 3.0f);
    EXPECT_EQ(owned.colour, TeamZoneColour{});  // left out: drawn with the default colour
    // An explicit None gives no colour at all, unlike leaving the second element out as in handler
    // 4.
    EXPECT_FALSE(std::get<listener::Occupation>(c.events[5].listener).colour.has_value());
    EXPECT_FALSE(std::get<listener::Flag>(c.events[6].listener).index.has_value());
    EXPECT_EQ(std::get<listener::Flag>(c.events[7].listener).index, 1u);
    EXPECT_EQ(c.player.min, 0);
    EXPECT_EQ(c.team.init, 3);
    EXPECT_EQ(c.team.max, 10);
    EXPECT_TRUE(c.remove_empty_teams);
    EXPECT_TRUE(std::holds_alternative<condition::any::Team>(r->scoring.win));
    EXPECT_EQ(r->scoring.player_ordering, ScoreOrdering::Ascending);
    EXPECT_EQ(r->scoring.team_ordering, ScoreOrdering::Descending);
    EXPECT_FALSE(r->scoring.can_join_midgame);

    // An empty events list stays empty and is not replaced by the default Kill handler.
    auto none = parse("scoring: Scoring(controller: ScoringController(events: []))");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->scoring.controller.events.empty());

    // With implicit_some, Flag takes a bare index such as 2. Without that header, Flag(1) fails
    // with "Expected option", as Errors shows.
    auto implicit = parse("scoring: (controller: (events: [(listener: Flag(2), score: 1)]))",
                          "#![enable(implicit_some)]");
    ASSERT_TRUE(implicit) << implicit.error();
    EXPECT_EQ(std::get<listener::Flag>(implicit->scoring.controller.events[0].listener).index, 2u);
}

// Rows are built as {init, min, max}. A valid subconfig maps to an empty string, so success and
// the error text can be compared together.
TEST(ScoringConfig, SubconfigValidation) {
    struct Row {
        ScoringControllerSubconfig sub;
        std::string error;
    };
    // The bounds are inclusive: {5, 5, 5} and the full 32-bit signed range pass. {10, 6, 5} breaks
    // both init ≤ max and min ≤ max, and the min/max error is the one reported.
    const std::vector<Row> rows = {
        {{5, 5, 5}, ""},
        {{0, std::nullopt, std::nullopt}, ""},
        {{0, 5, 3}, "min score = 5 > max score = 3"},
        {{-1, 0, std::nullopt}, "init score = -1 < min = 0"},
        {{10, std::nullopt, 5}, "init score = 10 > max = 5"},
        {{10, 6, 5}, "min score = 6 > max score = 5"},
        {{-2147483648, -2147483648, 2147483647}, ""},
    };
    for (const auto& row : rows) {
        auto v = row.sub.validate();
        EXPECT_EQ(v ? std::string() : v.error(), row.error) << row.sub.init;
    }
}

// check builds the same text that error_of parses and expects the error at the column just after
// the needle, or at the needle when after is false.
TEST(ScoringConfig, Errors) {
    const auto check = [](const std::string& extra, const std::string& needle, const std::string& message,
                          bool after = true) { EXPECT_EQ(error_of(extra), error_at(extra, needle, message, after)); };
    check("scoring: (controller: ScoringController(player: ScoringControllerSubconfig(init: 3)))", "(init: 3)",
          "Unexpected missing field `events` in `ScoringController`");
    check("scoring: (controller: (events: [(listener: Kill)]))", "Kill",
          "Unexpected missing field `score` in `ScoringEventHandler`");
    check("scoring: (controller: (events: [(listener: Time(1), score: 1, output: All)]))", "All",
          "Unexpected variant named `All` in enum `ScoringOutput`, expected one of `Player`, `Team`, "
          "`Both` instead");
    check("scoring: (controller: (events: [(listener: Assist, score: 1)]))", "Assist",
          "Unexpected variant named `Assist` in enum `ScoringEventListener`, expected one of `Kill`, "
          "`Death`, `Time`, `Occupation`, `Flag` instead");
    // The needle spans the first win key, its value and the second win key, so the column lands
    // just after the duplicate key.
    check("scoring: (win: Player(None), win: Player(None))", "win: Player(None), win",
          "Unexpected duplicate field `win` in `Scoring`");
    check("scoring: (winner: Player(None))", "winner",
          "Unexpected field named `winner` in `Scoring`, expected one of `controller`, `win`, "
          "`elimination`, `player_ordering`, `team_ordering`, `can_join_midgame` instead");
    check("scoring: (player_ordering: Random)", "Random",
          "Unexpected variant named `Random` in enum `ScoreOrdering`, expected either `Ascending` or "
          "`Descending` instead");
    // Occupation needs exactly two elements. Zero elements fail at once, and a third element fails
    // with "Expected closing `)`" just after the second element's comma.
    check("scoring: (controller: (events: [(listener: Occupation(), score: 1)]))", "Occupation(",
          "Expected tuple variant ScoringEventListener::Occupation with 2 elements but found zero elements");
    check("scoring: (controller: (events: [(listener: Occupation((p0: (0, 0), p1: (1, 1), period: 1), None, None), score: 1)]))",
          "None, ", "Expected closing `)`");
    check("scoring: (controller: (events: [(listener: Occupation((p0: (0, 0), p1: (1, 1))), score: 1)]))",
          "(1, 1)", "Unexpected missing field `period` in `OccupationZone`");
    // Scores are 32-bit signed, and 2147483648 and -2147483649 are each one past an end of that
    // range.
    check("scoring: (controller: (events: [(listener: Kill, score: 2147483648)]))", "2147483648",
          "Integer is out of bounds");
    check("scoring: (controller: (player: (init: -2147483649), events: []))", "-2147483649",
          "Integer is out of bounds");
    // The Flag index must be a non-negative integer. -1 is refused just after "Some(", and
    // 18446744073709551616, one past the 64-bit unsigned maximum, is out of bounds.
    check("scoring: (controller: (events: [(listener: Flag(Some(-1)), score: 1)]))", "Some(",
          "Expected integer");
    check("scoring: (controller: (events: [(listener: Flag(Some(18446744073709551616)), score: 1)]))",
          "18446744073709551616", "Integer is out of bounds");
    check("scoring: (controller: (events: [(listener: Flag(1), score: 1)]))", "Flag(", "Expected option");
}

// Periods and capture times that would give endless award counts are
// refused when the file is read.
TEST(ScoringConfig, PeriodsMustBeFiniteAndPositive) {
    // Wraps a single listener in a handler with score 1 inside an otherwise minimal scoring
    // record.
    const auto handler = [](const std::string& listener) {
        return "scoring: (controller: (events: [(listener: " + listener + ", score: 1)]))";
    };
    // Each bad value must fail both a Time period and an Occupation zone period. The message
    // prints the parsed value, so NaN shows as nan and -0.0 as -0. -0.0 fails because it is not
    // above 0.
    for (std::string bad : {"0", "-1", "inf", "NaN", "-0.0"}) {
        const std::string time = handler("Time(" + bad + ")");
        auto shown = bad == "NaN" ? std::string("nan") : bad == "-0.0" ? std::string("-0") : bad;
        EXPECT_EQ(error_of(time), error_at(time, "Time(" + bad + ")",
                                           "invalid period in `Time`: expected a finite number of seconds "
                                           "above 0, found " + shown))
            << bad;
        const std::string zone = handler("Occupation((p0: (0, 0), p1: (1, 1), period: " + bad + "))");
        // The zone's error is placed just after the zone's closing parenthesis, once its whole
        // record has been read.
        EXPECT_EQ(error_of(zone), error_at(zone, "period: " + bad + ")",
                                           "invalid `period` in `OccupationZone`: expected a finite number of "
                                           "seconds above 0, found " + shown))
            << bad;
    }
    // capture_time may be 0 but not negative or non-finite. Its error also sits after "period:
    // 1)", because the check runs when the zone record ends.
    for (std::string bad : {"-1", "inf", "NaN", "-inf"}) {
        const std::string zone =
            handler("Occupation((p0: (0, 0), p1: (1, 1), capture_time: " + bad + ", period: 1))");
        auto shown = bad == "NaN" ? std::string("nan") : bad;
        EXPECT_EQ(error_of(zone), error_at(zone, "period: 1)",
                                           "invalid `capture_time` in `OccupationZone`: expected a finite "
                                           "number of seconds of 0 or more, found " + shown))
            << bad;
    }
    // Small positive periods, such as 0.001 and 1e-3, pass, and so does a capture_time of exactly
    // 0.
    EXPECT_EQ(error_of(handler("Time(0.001)")), "ok");
    EXPECT_EQ(error_of(handler("Occupation((p0: (0, 0), p1: (1, 1), capture_time: 0, period: 1e-3))")), "ok");
}

}  // namespace
