/*
 * Tests the runtime side of scoring: bounded_add's saturating arithmetic, and how Scoring::event
 * routes kill, death, time, occupation and flag events into the player and team tables using each
 * side's controller settings. It also covers occupation zone geometry and timing, and
 * take_changes, which hands out a diff only when the tables differ from what was last sent. Tables
 * are filled directly, and time advances in steps of 1/240 second.
 */
#include "rules/scoring/scoring.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {
using namespace skarvelons::rules::scoring;
using skarvelons::utils::Vec2;
using Raw = std::map<std::uint32_t, Score>;
// Converts raw integer keys into the chosen id type.
template <class Id>
std::map<Id, Score> ids(const Raw& raw) {
    std::map<Id, Score> out;
    for (auto [id, v] : raw) out.emplace(Id{id}, v);
    return out;
}
std::map<PlayerId, Score> players(const Raw& raw) { return ids<PlayerId>(raw); }
std::map<TeamId, Score> teams(const Raw& raw) { return ids<TeamId>(raw); }
constexpr PlayerId P(std::uint32_t v) { return PlayerId{v}; }
constexpr TeamId T(std::uint32_t v) { return TeamId{v}; }
constexpr Score i32_max = std::numeric_limits<Score>::max();
constexpr Score i32_min = std::numeric_limits<Score>::min();
// At 1/240 second per step, 240 steps make one second and 480 make two.
constexpr float step = 1.0f / 240.0f;

TEST(BoundedAdd, SaturatesThenAppliesBounds) {
    struct Case {
        Score score, amount;
        std::optional<Score> min, max;
        Score expected;
    };
    const Case cases[] = {
        {1, 2, {}, {}, 3},
        {i32_max, 1, {}, {}, i32_max},
        {i32_max, i32_max, {}, {}, i32_max},
        {i32_min, -1, {}, {}, i32_min},
        {i32_max, 5, {}, 100, 100},
        {i32_min, -5, -10, {}, -10},
        {0, -1, 0, {}, 0},
        {9, 3, {}, 10, 10},
        {5, 0, 7, 20, 7},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(bounded_add(c.score, c.amount, c.min, c.max), c.expected)
            << c.score << " + " << c.amount;
    }
}

Scoring with_entries(const Raw& p, const Raw& t) {
    Scoring s;
    s.scores.players.scores = players(p);
    s.scores.teams.scores = teams(t);
    return s;
}

TEST(ScoringEvent, KillAndDeathFeedPlayerAndTeamWithinBounds) {
    Scoring s = with_entries({{1, 9}, {2, 0}}, {{0, 0}, {1, 0}});
    s.controller.player.min = 0;
    s.controller.player.max = 10;
    s.controller.player.kill = 3;
    s.controller.player.death = -1;
    s.controller.team.kill = 1;
    s.controller.team.death = 2;

    // Player 1 goes 9 + 3 = 12 and is clamped to max 10; player 2 goes 0 − 1 and is held at min 0.
    // The teams gain 1 for the kill and 2 for the death.
    s.event(event::Kill{T(0), P(1)});
    s.event(event::Death{T(1), P(2)});
    EXPECT_EQ(s.scores.players.scores, players({{1, 10}, {2, 0}}));
    EXPECT_EQ(s.scores.teams.scores, teams({{0, 1}, {1, 2}}));

    // A killer without an entry still scores for its team; events create nothing.
    s.event(event::Kill{T(1), P(7)});
    // With no team, only the unlisted killer would score, so nothing changes; team 5 has no entry,
    // and the death does not create one.
    s.event(event::Kill{std::nullopt, P(8)});
    s.event(event::Death{T(5), P(9)});
    EXPECT_EQ(s.scores.players.scores, players({{1, 10}, {2, 0}}));
    EXPECT_EQ(s.scores.teams.scores, teams({{0, 1}, {1, 3}}));
}

TEST(ScoringEvent, TimedScorePaysOncePerPeriodAfterTheReset) {
    Scoring s = with_entries({{1, 0}, {4, 100}}, {{0, 0}});
    s.controller.player.timed.push_back(TimedScore{2.0f, 0.0f, 5});
    s.controller.team.timed.push_back(TimedScore{1.0f, 0.0f, -1});
    // reset_for_play empties the player table and sets each timer to its full period, so the
    // tables are refilled before time runs.
    s.reset_for_play();
    EXPECT_TRUE(s.scores.players.scores.empty());
    EXPECT_EQ(s.controller.player.timed[0].timer, 2.0f);
    s.scores.players.scores = players({{1, 0}, {4, 100}});
    s.scores.teams.scores = teams({{0, 0}});

    for (int i = 1; i < 480; ++i) s.event(event::Time{step});
    EXPECT_EQ(s.scores.players.scores, players({{1, 0}, {4, 100}}));
    // 479 steps are short of the 2 s player period, but they cover the 1 s team period once, which
    // pays −1.
    EXPECT_EQ(s.scores.teams.scores, teams({{0, -1}}));
    s.event(event::Time{step});  // the 480th
    // The payout goes to every listed player, so 100 becomes 105.
    EXPECT_EQ(s.scores.players.scores, players({{1, 5}, {4, 105}}));
    for (int i = 1; i < 480; ++i) s.event(event::Time{step});
    EXPECT_EQ(s.scores.players.scores.at(P(1)), 5);
    s.event(event::Time{step});
    EXPECT_EQ(s.scores.players.scores.at(P(1)), 10);

    // Several periods in one event are paid together.
    Scoring once = with_entries({{1, 0}}, {});
    once.controller.player.timed.push_back(TimedScore{2.0f, 0.0f, 5});
    once.reset_for_play();
    once.scores.players.scores = players({{1, 0}});
    // 5 s spans two full 2 s periods, paying 10, and the timer is left with 1 s until the next
    // payout.
    once.event(event::Time{5.0f});
    EXPECT_EQ(once.scores.players.scores.at(P(1)), 10);
    EXPECT_EQ(once.controller.player.timed[0].timer, 1.0f);
}

// By default the zone captures immediately, pays 0 every second and has no owner.
OccupationRule rect(float x0, float y0, float x1, float y1, float capture_time = 0.0f, float period = 1.0f,
                    Score score = 0, std::optional<TeamId> owner = std::nullopt) {
    OccupationRule z;
    z.owner = owner;
    z.x0 = x0;
    z.y0 = y0;
    z.x1 = x1;
    z.y1 = y1;
    z.capture_time = capture_time;
    z.period = period;
    z.score = score;
    return z;
}

TEST(OccupationZone, InsideTestIsStrictAtSidesAndCorners) {
    OccupationRule zone = rect(0.0f, 0.0f, 4.0f, 2.0f);
    // A ship counts as inside when it is strictly closer than ship_radius (about 0.446) to the
    // rectangle. Off a corner, the distance is measured to the corner point: (−0.3, −0.3) is about
    // 0.424 away, but (−0.32, −0.32) is about 0.453 away.
    const float r = ship_radius;
    struct Case {
        const char* name;
        Vec2 pos;
        bool inside;
    };
    const Case cases[] = {
        {"centre", {2.0f, 1.0f}, true},
        {"just outside the right side, within r", {4.0f + r * 0.99f, 1.0f}, true},
        {"exactly r from the right side", {4.0f + r, 1.0f}, false},
        {"just below the bottom, within r", {2.0f, -r * 0.99f}, true},
        {"exactly r below the bottom", {2.0f, -r}, false},
        {"beyond the corner, exactly r away", {0.0f, -r}, false},
        {"diagonally off the corner, within r", {-0.3f, -0.3f}, true},
        {"diagonally off the corner, beyond r", {-0.32f, -0.32f}, false},
        {"upper right corner, within r", {4.2f, 2.2f}, true},
        {"far away", {10.0f, 10.0f}, false},
    };
    for (const auto& c : cases) EXPECT_EQ(zone.contains_ship(c.pos), c.inside) << c.name;
}

TEST(OccupationZone, AwardsAfterCaptureTimeThenEveryPeriodAndStartsOverOnLeaving) {
    SubController sub;
    sub.zones.push_back(rect(-1, -1, 1, 1, 3.0f, 1.0f, 7, T(1)));
    const Vec2 in{0.0f, 0.0f}, out{5.0f, 5.0f};
    // Adds up the points one ship earns over a number of steps at one position.
    auto run = [&](int steps, Vec2 pos, std::optional<TeamId> team = T(0)) {
        Score total = 0;
        for (int i = 0; i < steps; ++i) total += sub.get_occupation_zone_dscore(P(3), team, pos, step);
        return total;
    };
    // A capture time of 3 s is 720 steps, and payment comes on the step after that.
    EXPECT_EQ(run(720, in), 0);
    EXPECT_EQ(run(1, in), 7);  // the 721st step inside
    // After capture, it pays again every 1 s period, which is 240 steps.
    EXPECT_EQ(run(239, in), 0);
    EXPECT_EQ(run(1, in), 7);
    EXPECT_EQ(sub.zones[0].occupants.size(), 1u);

    // Leaving removes the ship from occupants, so re-entering has to wait the full capture time
    // again.
    EXPECT_EQ(run(1, out), 0);
    EXPECT_TRUE(sub.zones[0].occupants.empty());
    EXPECT_EQ(run(720, in), 0);
    EXPECT_EQ(run(1, in), 7);

    // The owning team earns nothing; a ship without a team earns everywhere.
    SubController owned = sub;
    owned.zones[0].occupants.clear();
    // The owning team earns nothing and is never added as an occupant.
    for (int i = 0; i < 2000; ++i) ASSERT_EQ(owned.get_occupation_zone_dscore(P(5), T(1), in, step), 0);
    EXPECT_TRUE(owned.zones[0].occupants.empty());
    Score none = 0;
    // A ship with no team is not the owner, so it captures and is paid like any other.
    for (int i = 0; i < 721; ++i) none += owned.get_occupation_zone_dscore(P(6), std::nullopt, in, step);
    EXPECT_EQ(none, 7);
}

TEST(ScoringEvent, OccupationAdvancesZonesEvenWithoutEntries) {
    Scoring s = with_entries({}, {{2, 0}});
    OccupationRule zone = rect(-1, -1, 1, 1, 0.0f, 1.0f, 4);
    s.controller.player.zones.push_back(zone);
    s.controller.team.zones.push_back(zone);
    // The player table has no entries, yet the zone still records the occupant. With capture time
    // 0, the entering step already pays team 2.
    s.event(event::Occupation{T(2), P(1), Vec2{0, 0}, step});
    EXPECT_EQ(s.controller.player.zones[0].occupants.count(P(1)), 1u);
    EXPECT_EQ(s.scores.teams.scores.at(T(2)), 4);  // capture time 0: the entering step pays
    EXPECT_TRUE(s.scores.players.scores.empty());
}

TEST(ScoringEvent, FlagPaysItsOwnScorePlusAnyFlagScoreToTheTeam) {
    Scoring s = with_entries({{1, 0}}, {{0, 0}});
    s.controller.flag_scores = {{2, 10}};
    s.controller.any_flag_score = 3;
    // Flag 2 pays its own 10 plus any_flag_score 3; flag 5 is not listed and pays only the 3,
    // bringing the total to 16.
    s.event(event::Flag{2, T(0)});
    EXPECT_EQ(s.scores.teams.scores.at(T(0)), 13);
    s.event(event::Flag{5, T(0)});
    EXPECT_EQ(s.scores.teams.scores.at(T(0)), 16);
    // Team 4 has no entry, so nothing is paid and no entry is created.
    s.event(event::Flag{2, T(4)});  // no entry: nothing
    EXPECT_EQ(s.scores.teams.scores, teams({{0, 16}}));
    EXPECT_EQ(s.scores.players.scores.at(P(1)), 0);

    s.controller.flag_scores = {{0, i32_max}};
    s.controller.any_flag_score = 1;  // wrapping sum of configured points
    s.event(event::Flag{0, T(0)});
    // i32_max + 1 wraps to i32_min before it reaches the score, and adding it to 16 does not
    // overflow.
    EXPECT_EQ(s.scores.teams.scores.at(T(0)), 16 + i32_min);
}

TEST(ScoringChanges, TakeChangesMarksSentAndHidesTables) {
    Scoring s;
    s.hide_player_scores = false;
    s.hide_team_scores = true;
    // Tables that match last_sent give no diff.
    EXPECT_FALSE(s.take_changes().has_value());
    s.scores.players.scores = players({{1, 0}});
    s.scores.teams.scores = teams({{0, 0}});
    auto d = s.take_changes();
    ASSERT_TRUE(d.has_value());
    EXPECT_EQ(d->players.size(), 1u);
    // The hidden team table is left out of the diff, but last_sent still records both tables.
    EXPECT_TRUE(d->teams.empty());
    EXPECT_EQ(s.last_sent, s.scores);
    EXPECT_FALSE(s.take_changes().has_value());

    // Only a hidden table changed: changes with two empty maps still go out.
    s.scores.teams.scores[T(0)] = 5;
    // Even a change only in the hidden table produces a value, with both maps empty.
    d = s.take_changes();
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->empty());

    // The client copy leaves the hidden team table empty.
    auto copy = s.scores_for_client();
    EXPECT_EQ(copy.players.scores.size(), 1u);
    EXPECT_TRUE(copy.teams.scores.empty());
}

// A team counts only if one of its players is listed in the table and also has a ship with that
// team. Id 3 has no team, id 4 is not listed, and id 9 has no ship.
TEST(Controller, NonEmptyTeamsCountsListedShipsWithATeam) {
    skarvelons::world::World world;
    auto add = [&](std::uint32_t id, std::optional<TeamId> team) {
        skarvelons::world::Player p;
        p.team = team;
        world.players.emplace(P(id), p);
    };
    add(1, T(0));
    add(2, T(2));
    add(3, std::nullopt);
    add(4, T(1));  // not listed in the table
    EXPECT_TRUE(Controller::non_empty_teams({}, world).empty());
    const auto table = players({{1, 0}, {2, 0}, {3, 0}, {9, 0}});  // 9 has no ship
    EXPECT_EQ(Controller::non_empty_teams(table, world), (std::set<TeamId>{T(0), T(2)}));
}

}  // namespace
