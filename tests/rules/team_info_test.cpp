/*
 * Tests that TeamInfo::add_team records one short name per team and a map from every team name and
 * alias to its TeamId, and that it rejects any name or alias already taken. Each case uses a fresh
 * TeamInfo, so ids and duplicates come only from that case's own teams.
 */
#include "rules/team_info.hpp"

#include <gtest/gtest.h>

namespace {
using skarvelons::rules::TeamInfo;

struct TeamText {
    std::string name;
    std::vector<std::string> aliases;
};

// The short name is the first alias of the smallest length, kept only if it is no longer than the
// name: "bl" beats "b2" (both length 2, "bl" first), "r" beats the later "x", "gold" fits "Gold"
// exactly, and "Blue" is too long for "B".
TEST(TeamInfo, ShortNameIsTheFirstShortestAliasNotLongerThanTheName) {
    struct Case {
        TeamText team;
        std::optional<std::string> short_name;
    };
    const Case cases[] = {
        {{"Blue", {"bl", "b2"}}, "bl"},
        {{"B", {"Blue"}}, std::nullopt},
        {{"Green", {}}, std::nullopt},
        {{"Red", {"r", "rd", "x"}}, "r"},
        {{"Gold", {"gold"}}, "gold"},
    };
    for (const auto& c : cases) {
        TeamInfo info;
        ASSERT_TRUE(info.add_team(c.team.name, c.team.aliases).has_value()) << c.team.name;
        // short_names holds one entry per added team, so a single team gives a one-element vector.
        EXPECT_EQ(info.short_names, (std::vector<std::optional<std::string>>{c.short_name})) << c.team.name;
    }
}

// An empty expected error means every team in the case was accepted.
TEST(TeamInfo, NamesAndAliasesMapToTheirTeamAndMustBeUnique) {
    struct Case {
        const char* what;
        std::vector<TeamText> teams;
        std::string error;  // empty: accepted
    };
    const Case cases[] = {
        {"alias equal to another team's name", {{"Red", {}}, {"Blue", {"Red"}}}, "duplicate team name/alias of \"Red\""},
        {"case matters", {{"red", {}}, {"Red", {}}}, ""},
        {"own name as alias", {{"Red", {"Red"}}}, "duplicate team name/alias of \"Red\""},
        {"repeated alias", {{"Red", {"r", "r"}}}, "duplicate team name/alias of \"r\""},
        {"same name twice", {{"A", {}}, {"A", {}}}, "duplicate team name/alias of \"A\""},
    };
    for (const auto& c : cases) {
        TeamInfo info;
        std::string error;
        for (const auto& t : c.teams) {
            auto r = info.add_team(t.name, t.aliases);
            // Stop at the first rejected team, so the recorded error is the one that team caused.
            if (!r) {
                error = r.error();
                break;
            }
        }
        EXPECT_EQ(error, c.error) << c.what;
    }

    TeamInfo info;
    ASSERT_TRUE(info.add_team("Red", std::vector<std::string>{"r"}).has_value());
    ASSERT_TRUE(info.add_team("Blue", std::vector<std::string>{"b", "bl"}).has_value());
    using skarvelons::world::team::TeamId;
    // Ids follow the order of add_team from 0, and each alias maps to its own team's id. The
    // std::less<> map orders its keys bytewise, so the upper-case names come before the lower-case
    // aliases.
    EXPECT_EQ(info.names, (std::map<std::string, TeamId, std::less<>>{
                              {"Blue", TeamId{1}}, {"Red", TeamId{0}}, {"b", TeamId{1}}, {"bl", TeamId{1}}, {"r", TeamId{0}}}));
}

}  // namespace
