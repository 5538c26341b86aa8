/*
 * Checks how the lobby, teams and flags config sections are read, and how a colour choice resolves
 * against a team colour. The lobby and flag tests compare an empty or absent section with explicit
 * values. Team records are kept as written: colour texts are not checked and base corners are not
 * reordered. The error tests pair error_of with error_at in the same way as the other config
 * tests. The last test applies each colour_choice variant through TeamZoneColour and FlagColour.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse.hpp"

namespace {
using namespace skarvelons::rules::config;
using skarvelons::utils::Vec2;
using skarvelons::world::Colour;
using skarvelons::world::ColourAlpha;
using skarvelons::world::team::TeamId;
using config_test::error_at;
using config_test::error_of;
using config_test::parse;

// An empty Lobby() and a missing lobby section must give equal values.
TEST(LobbyConfig, Defaults) {
    auto empty = parse("lobby: Lobby()");
    auto missing = parse("");
    ASSERT_TRUE(empty && missing);
    EXPECT_EQ(empty->lobby, missing->lobby);
    EXPECT_EQ(empty->lobby.time, 0.0);
    EXPECT_TRUE(empty->lobby.reset_if_no_players);
    EXPECT_EQ(empty->lobby.ready_threshold, 1.0f);
    EXPECT_EQ(empty->lobby.local_spawn_radius, 4.0f);
    EXPECT_EQ(empty->lobby.min_players, 1u);

    // The integer 10 is read as the double 10.0, and fields left out keep their defaults.
    auto set = parse("lobby: (time: 10, min_players: 2, ready_threshold: 0.5, reset_if_no_players: false)");
    ASSERT_TRUE(set);
    EXPECT_EQ(set->lobby.time, 10.0);
    EXPECT_EQ(set->lobby.min_players, 2u);
    EXPECT_EQ(set->lobby.ready_threshold, 0.5f);
    EXPECT_FALSE(set->lobby.reset_if_no_players);
}

TEST(TeamConfig, RecordsAsWritten) {
    auto r = parse(R"(teams: [
        Team(name: "Red", colour: "red"),
        Team(name: "Blue", colour: "#0000ff", aliases: ["b", "bl"], spawn_point: Some((1, 2)),
             base: Some(TeamBase(p0: (10, 10), p1: (0, 0)))),
        (name: "", colour: "Red", base: Some((p0: (0, 0), p1: (1, 1), colour: None))),
        (name: "G", colour: "green", base: Some((p0: (0, 0), p1: (1, 1), colour: Some(CustomAlpha(200))))),
    ])");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->teams.size(), 4u);
    const auto& red = r->teams[0];
    EXPECT_EQ(red.name.view(), "Red");
    EXPECT_EQ(red.colour, "red");
    EXPECT_TRUE(red.aliases.empty());
    EXPECT_FALSE(red.base.has_value());
    EXPECT_FALSE(red.spawn_point.has_value());
    const auto& blue = r->teams[1];
    EXPECT_EQ(blue.aliases, (std::vector<std::string>{"b", "bl"}));
    EXPECT_EQ(blue.spawn_point, (Vec2{1, 2}));
    ASSERT_TRUE(blue.base.has_value());
    // The corners are kept in the order written, p0 (10, 10) and p1 (0, 0), not sorted into min
    // and max.
    EXPECT_EQ(blue.base->p0, (Vec2{10, 10}));
    EXPECT_EQ(blue.base->p1, (Vec2{0, 0}));
    // A base whose colour field is left out gets the Default choice, while an explicit None for
    // teams[2] leaves it empty.
    EXPECT_EQ(blue.base->colour, TeamZoneColour{});  // drawn by default
    // Colour texts are not checked when read.
    EXPECT_EQ(r->teams[2].colour, "Red");
    EXPECT_FALSE(r->teams[2].base->colour.has_value());
    EXPECT_EQ(r->teams[3].base->colour, TeamZoneColour{colour_choice::CustomAlpha{200}});
}

TEST(TeamConfig, Errors) {
    EXPECT_EQ(error_of("teams: [Team(name: \"Red\")]"),
              error_at("teams: [Team(name: \"Red\")]", "\"Red\"", "Unexpected missing field `colour` in `Team`"));
    // colour must be a string; a tuple is rejected where it starts.
    EXPECT_EQ(error_of("teams: [(name: \"Red\", colour: (255, 0, 0))]"),
              error_at("teams: [(name: \"Red\", colour: (255, 0, 0))]", "(255", "Expected string", false));
    EXPECT_EQ(error_of("teams: [(name: \"R\", colour: \"red\", base: Some((p0: (0, 0))))]"),
              error_at("teams: [(name: \"R\", colour: \"red\", base: Some((p0: (0, 0))))]", "(0, 0)",
                       "Unexpected missing field `p1` in `TeamBase`"));
    // base is optional, and without the implicit_some extension a bare tuple is not taken as Some,
    // so reading stops at the field value.
    EXPECT_EQ(error_of("teams: [(name: \"R\", colour: \"red\", base: (p0: (0, 0), p1: (1, 1)))]"),
              error_at("teams: [(name: \"R\", colour: \"red\", base: (p0: (0, 0), p1: (1, 1)))]", "base: ",
                       "Expected option"));
    EXPECT_EQ(error_of("teams: [(name: \"R\", colour: \"red\", alias: [])]"),
              error_at("teams: [(name: \"R\", colour: \"red\", alias: [])]", "alias",
                       "Unexpected field named `alias` in `Team`, expected one of `name`, `colour`, "
                       "`aliases`, `base`, `spawn_point` instead"));
    EXPECT_EQ(
        error_of("teams: [(name: \"R\", colour: \"red\", base: Some((p0: (0, 0), p1: (1, 1), colour: Some(Red))))]"),
        error_at("teams: [(name: \"R\", colour: \"red\", base: Some((p0: (0, 0), p1: (1, 1), colour: Some(Red))))]",
                 "Some(Red", "Unexpected variant named `Red` in enum `TeamZoneColour`, expected one of "
                             "`Default`, `Custom`, `CustomAlpha` instead"));
}

// team is a TeamId newtype, so it is written TeamId(5) here; the second parse below reads it from
// a bare integer.
TEST(FlagConfig, RecordsAndErrors) {
    auto r = parse(
        "flags: [Flag(team: TeamId(5), default_pos: (1, -1)), (team: TeamId(0), default_pos: (0, 0), "
        "colour: Custom(((1, 2, 3, 4)))), (team: TeamId(1), default_pos: (0, 0), colour: CustomAlpha(0))]");
    ASSERT_TRUE(r) << r.error();
    ASSERT_EQ(r->flags.size(), 3u);
    EXPECT_EQ(r->flags[0].team, TeamId(5));
    EXPECT_EQ(r->flags[0].default_pos, (Vec2{1, -1}));
    // A flag written without colour gets the Default choice.
    EXPECT_EQ(r->flags[0].colour, FlagColour{});
    EXPECT_EQ(r->flags[1].colour, FlagColour{colour_choice::Custom{ColourAlpha(1, 2, 3, 4)}});
    EXPECT_EQ(r->flags[2].colour, FlagColour{colour_choice::CustomAlpha{0}});

    // The second argument to parse adds the unwrap_newtypes extension header, so TeamId is read
    // from a bare 2. Custom also needs one pair of parentheses fewer than in the first parse,
    // where the pairs are the variant's, the ColourAlpha newtype's and the tuple's.
    auto unwrapped = parse("flags: [(team: 2, default_pos: (0, 0), colour: Custom((9, 8, 7, 6)))]",
                           "#![enable(unwrap_newtypes)]");
    ASSERT_TRUE(unwrapped) << unwrapped.error();
    EXPECT_EQ(unwrapped->flags[0].team, TeamId(2));
    EXPECT_EQ(unwrapped->flags[0].colour, FlagColour{colour_choice::Custom{ColourAlpha(9, 8, 7, 6)}});

    // TeamId holds an unsigned number, so -1 fails at the minus sign.
    EXPECT_EQ(error_of("flags: [(team: TeamId(-1), default_pos: (0, 0))]"),
              error_at("flags: [(team: TeamId(-1), default_pos: (0, 0))]", "-1", "Expected integer", false));
    EXPECT_EQ(error_of("flags: [(team: TeamId(0))]"),
              error_at("flags: [(team: TeamId(0))]", "TeamId(0)", "Unexpected missing field `default_pos` in `Flag`"));
    EXPECT_EQ(error_of("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Blue)]"),
              error_at("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Blue)]", "Blue",
                       "Unexpected variant named `Blue` in enum `FlagColour`, expected one of `Default`, "
                       "`Custom`, `CustomAlpha` instead"));
    EXPECT_EQ(error_of("flags: [(team: TeamId(0), default_pos: (0, 0), colour: CustomAlpha(256))]"),
              error_at("flags: [(team: TeamId(0), default_pos: (0, 0), colour: CustomAlpha(256))]", "256",
                       "Integer is out of bounds"));
    // Without unwrap_newtypes the second pair of parentheses belongs to the newtype, so a third
    // pair is required before the numbers.
    EXPECT_EQ(error_of("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Custom((1, 2, 3)))]"),
              error_at("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Custom((1, 2, 3)))]", "1, 2, 3",
                       "Expected opening `(`", false));
    // ColourAlpha needs exactly four channels, so three are rejected by length.
    EXPECT_EQ(error_of("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Custom(((1, 2, 3))))]"),
              error_at("flags: [(team: TeamId(0), default_pos: (0, 0), colour: Custom(((1, 2, 3))))]", "(1, 2, 3",
                       "Expected an array of length 4 but found 3 elements"));
}

// Traced for the team colour (255, 63, 31): Default gives the zone each channel halved with
// integer division, (127, 31, 15), at alpha 127, and gives the flag the colour unchanged at alpha
// 255. CustomAlpha keeps each of those colours and replaces only the alpha. Custom replaces all
// four values.
TEST(ColourChoices, Resolution) {
    const Colour team(255, 63, 31);
    struct Row {
        colour_choice::Variant choice;
        ColourAlpha zone;
        ColourAlpha flag;
    };
    const std::vector<Row> rows = {
        {colour_choice::Default{}, ColourAlpha(127, 31, 15, 127), ColourAlpha(255, 63, 31, 255)},
        {colour_choice::Custom{ColourAlpha(1, 2, 3, 4)}, ColourAlpha(1, 2, 3, 4), ColourAlpha(1, 2, 3, 4)},
        {colour_choice::CustomAlpha{200}, ColourAlpha(127, 31, 15, 200), ColourAlpha(255, 63, 31, 200)},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(TeamZoneColour(row.choice).resolve(team), row.zone);
        EXPECT_EQ(FlagColour(row.choice).resolve(team), row.flag);
    }
    // The team colour used above is NO_TEAM_COLOUR itself, so the rows also show how a team
    // without its own colour resolves.
    EXPECT_EQ(NO_TEAM_COLOUR, team);
}

}  // namespace
