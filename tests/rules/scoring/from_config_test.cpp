/*
 * Tests Scoring::from_config. It turns the scoring section of a parsed configuration into a
 * controller of per-side points, bounds, timed payouts and occupation zones, decides which score
 * tables are hidden, and appends drawable areas for zones to the list it is given. Each case reads
 * a minimal world through deserialise_config with a single team whose colour is known, so the
 * drawn colours can be checked.
 */
#include <gtest/gtest.h>

#include "rules/deserialise_config.hpp"
#include "rules/scoring/scoring.hpp"

namespace {
using namespace skarvelons::rules::scoring;

// The areas vector is kept beside the Scoring so the test can inspect what from_config appended.
struct Built {
    Scoring scoring;
    std::vector<skarvelons::world::SpecialArea> areas;
};

// With empty keys, the scoring key is left out entirely so every default applies.
Built build(const std::string& scoring_keys) {
    auto r = skarvelons::rules::deserialise_config(
        "(world: (size: (10, 10)), blocks: (block_size: 1, grid_size: (1, 1), ops: [Constant(0.0)])" +
        (scoring_keys.empty() ? std::string{} : ", scoring: " + scoring_keys) + ")");
    EXPECT_TRUE(r.has_value()) << r.error();
    Built b;
    // The one team, TeamId 0, has colour (200, 100, 50); halved, that is the (100, 50, 25) checked
    // for the owned zone.
    std::vector<skarvelons::world::Team> teams{{skarvelons::utils::ArcStr{"T"}, {200, 100, 50}}};
    b.scoring = Scoring::from_config(std::move(r->scoring), teams, b.areas);
    return b;
}

std::string handlers(const std::string& list) { return "(controller: (events: [" + list + "]))"; }

TEST(ScoringFromConfig, DefaultScoringIsOnePointPerKillForBoth) {
    Built b = build("");
    const Controller& c = b.scoring.controller;
    EXPECT_EQ(c.player.kill, 1);
    EXPECT_EQ(c.team.kill, 1);
    EXPECT_EQ(c.player.death, 0);
    EXPECT_FALSE(b.scoring.hide_player_scores);
    EXPECT_FALSE(b.scoring.hide_team_scores);
    EXPECT_TRUE(b.scoring.scores.players.scores.empty());
    EXPECT_EQ(b.scoring.scores.players.ordering, skarvelons::wire::scores::ScoreOrdering::Descending);
    // last_sent starts equal to scores, so the fresh tables do not count as a change.
    EXPECT_EQ(b.scoring.last_sent, b.scoring.scores);
    EXPECT_TRUE(b.areas.empty());
}

TEST(ScoringFromConfig, HandlersAddUpPerSideAndDecideWhichTablesAreShown) {
    struct Case {
        const char* what;
        std::string list;
        bool hide_players, hide_teams;
    };
    // A table is hidden unless some handler outputs to it, and a handler with no output feeds both
    // sides. A Flag handler for players alone leaves both tables hidden, while a Flag handler for
    // both shows only the team table.
    const Case cases[] = {
        {"no handlers", "", true, true},
        {"player only", "(listener: Kill, score: 1, output: Player)", false, true},
        {"team only", "(listener: Death, score: 1, output: Team)", true, false},
        {"flag for players only", "(listener: Flag(None), score: 1, output: Player)", true, true},
        {"flag for both", "(listener: Flag(None), score: 1)", true, false},
        {"time for both", "(listener: Time(2.0), score: 1)", false, false},
    };
    for (const auto& c : cases) {
        Built b = build(handlers(c.list));
        EXPECT_EQ(b.scoring.hide_player_scores, c.hide_players) << c.what;
        EXPECT_EQ(b.scoring.hide_team_scores, c.hide_teams) << c.what;
    }

    Built b = build("(controller: (events: ["
                    "(listener: Kill, score: 1), (listener: Kill, score: 2, output: Player),"
                    "(listener: Death, score: -1, output: Team),"
                    "(listener: Time(2.0), score: 5, output: Player),"
                    "(listener: Flag(Some(1)), score: 3, output: Team), (listener: Flag(Some(1)), score: 2),"
                    "(listener: Flag(None), score: 4), (listener: Flag(Some(0)), score: 9, output: Player),"
                    "], player: (init: 3, min: Some(0)), team: (max: Some(7)), remove_empty_teams: true),"
                    "player_ordering: Ascending)");
    const Controller& c = b.scoring.controller;
    // Kill adds up per side: 1 from the handler for both plus 2 for players is 3; the team gets
    // only the 1.
    EXPECT_EQ(c.player.kill, 3);
    EXPECT_EQ(c.team.kill, 1);
    EXPECT_EQ(c.team.death, -1);
    EXPECT_EQ(c.player.death, 0);
    ASSERT_EQ(c.player.timed.size(), 1u);
    // Only the player side has a timed payout, and its timer starts at 0 here.
    EXPECT_EQ(c.player.timed[0].period, 2.0f);
    EXPECT_EQ(c.player.timed[0].timer, 0.0f);
    EXPECT_TRUE(c.team.timed.empty());
    // Flag 1 collects 3 for the team plus 2 from the handler for both, 5 in all. The Flag(Some(0))
    // handler outputs to players only, so it leaves no team entry, and Flag(None) becomes
    // any_flag_score.
    EXPECT_EQ(c.flag_scores, (std::map<std::uint64_t, Score>{{1, 5}}));
    EXPECT_EQ(c.any_flag_score, 4);
    EXPECT_EQ(c.player.init, 3);
    EXPECT_EQ(c.player.min, 0);
    EXPECT_EQ(c.team.max, 7);
    EXPECT_TRUE(c.remove_empty_teams);
    EXPECT_EQ(b.scoring.scores.players.ordering, skarvelons::wire::scores::ScoreOrdering::Ascending);
}

TEST(ScoringFromConfig, OccupationZonesAreOrderedAndDrawnPerSide) {
    Built b = build(handlers(
        "(listener: Occupation((p0: (5, 5), p1: (-5, -3), period: 2, capture_time: 1)), score: 4),"
        "(listener: Occupation((owner: Some(TeamId(0)), p0: (0, 0), p1: (1, 1), period: 1), Some(CustomAlpha(60))), score: 1, output: Team),"
        "(listener: Occupation((p0: (0, 0), p1: (1, 1), period: 1), None), score: 1, output: Player),"));
    const Controller& c = b.scoring.controller;
    // The first handler feeds both sides, so each side holds two zones.
    ASSERT_EQ(c.player.zones.size(), 2u);
    ASSERT_EQ(c.team.zones.size(), 2u);
    const OccupationRule& z = c.player.zones[0];
    // The corners (5, 5) and (-5, -3) are stored as min and max.
    EXPECT_EQ(z.x0, -5.0f);
    EXPECT_EQ(z.y0, -3.0f);
    EXPECT_EQ(z.x1, 5.0f);
    EXPECT_EQ(z.y1, 5.0f);
    EXPECT_EQ(z.capture_time, 1.0f);
    EXPECT_EQ(z.period, 2.0f);
    EXPECT_EQ(z.score, 4);
    EXPECT_EQ(c.team.zones[1].owner, skarvelons::world::team::TeamId{0});

    // Both: two identical areas; the owned one in the halved team colour; None: not drawn.
    ASSERT_EQ(b.areas.size(), 3u);
    EXPECT_EQ(b.areas[0], b.areas[1]);
    EXPECT_EQ(b.areas[0].colour, (skarvelons::world::ColourAlpha{127, 31, 15, 127}));
    // The size is 5 − (−5) by 5 − (−3).
    EXPECT_EQ(b.areas[0].size, (skarvelons::utils::Vec2{10, 8}));
    // Team 0's (200, 100, 50) halved, with the alpha taken from CustomAlpha(60).
    EXPECT_EQ(b.areas[2].colour, (skarvelons::world::ColourAlpha{100, 50, 25, 60}));
}

}  // namespace
