/*
 * Tests the score tables and their change sets: applying changes that set, overwrite or remove
 * entries by id, forming the changes that lead from one table to another, deep copies, and the
 * per-table client limit. The helpers build tables and change maps from plain integer ids, so each
 * case is written as literals. A table from make keeps its default ordering, which the tests
 * expect to be Descending.
 */
#include "net/scores/scores.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {
using namespace skarvelons::net::scores;

using Raw = std::map<std::uint32_t, Score>;
using RawChanges = std::map<std::uint32_t, std::optional<Score>>;

// Brace-constructs the typed id from each raw key; the source is a map, so keys stay unique and
// ordered.
template <class Id>
std::map<Id, Score> ids(const Raw& raw) {
    std::map<Id, Score> out;
    for (auto [id, v] : raw) out.emplace(Id{id}, v);
    return out;
}
// A nullopt value stays nullopt and means removal of that id.
template <class Id>
std::map<Id, std::optional<Score>> changes(const RawChanges& raw) {
    std::map<Id, std::optional<Score>> out;
    for (auto [id, v] : raw) out.emplace(Id{id}, v);
    return out;
}

Scores make(const Raw& players, const Raw& teams = {}) {
    Scores s;
    s.players.scores = ids<PlayerId>(players);
    s.teams.scores = ids<TeamId>(teams);
    return s;
}

DScores dscores(const RawChanges& players, const RawChanges& teams = {}) {
    return DScores{changes<PlayerId>(players), changes<TeamId>(teams)};
}

TEST(DScoresApply, SetsOverwritesAndRemovesLeavingOrderings) {
    Scores s = make({{1, 5}, {2, 7}}, {{0, 3}});
    s.players.ordering = ScoreOrdering::Ascending;
    // Player 1 is removed, 2 goes from 7 to 9, 3 is added as -4, and removing the absent 10 does
    // nothing; team 0 is removed and team 1 added.
    DScores d = dscores({{1, std::nullopt}, {2, 9}, {3, -4}, {10, std::nullopt}}, {{0, std::nullopt}, {1, 2}});
    d.apply(s);
    EXPECT_EQ(s.players.scores, ids<PlayerId>({{2, 9}, {3, -4}}));
    EXPECT_EQ(s.teams.scores, ids<TeamId>({{1, 2}}));
    EXPECT_EQ(s.players.ordering, ScoreOrdering::Ascending);
    // Apply touches only scores, so the default ordering survives.
    EXPECT_EQ(s.teams.ordering, ScoreOrdering::Descending);
}

TEST(DScoresApply, RemovingAnAbsentIdChangesNothingAndApplyingTwiceIsApplyingOnce) {
    Scores s = make({{1, 1}});
    dscores({{5, std::nullopt}}).apply(s);
    EXPECT_EQ(s, make({{1, 1}}));

    // Each entry sets an absolute value or erases, so a second apply of the same changes finds
    // nothing left to alter.
    DScores d = dscores({{1, 3}, {2, std::nullopt}, {4, 8}}, {{7, 1}});
    Scores once = make({{1, 1}, {2, 2}});
    Scores twice = once;
    d.apply(once);
    d.apply(twice);
    d.apply(twice);
    EXPECT_EQ(once, twice);

    Scores unchanged = make({{1, 1}}, {{2, 2}});
    DScores{}.apply(unchanged);
    EXPECT_EQ(unchanged, make({{1, 1}}, {{2, 2}}));
}

TEST(DScoresBetween, FormsChangesThatLeadExactlyToTheTarget) {
    struct Case {
        const char* name;
        Scores from, to;
        std::size_t player_changes, team_changes;
    };
    // The extremes of Score check that values pass through unchanged.
    const Score lo = std::numeric_limits<Score>::min(), hi = std::numeric_limits<Score>::max();
    const Case cases[] = {
        {"itself", make({{1, 2}, {3, 4}}, {{0, 1}}), make({{1, 2}, {3, 4}}, {{0, 1}}), 0, 0},
        {"from empty", make({}), make({{1, 2}, {3, 4}, {9, lo}}, {{0, hi}}), 3, 1},
        {"to empty", make({{1, 2}, {3, 4}}, {{0, 1}, {1, 1}}), make({}), 2, 2},
        {"mixed", make({{1, 2}, {2, 2}, {3, 3}}), make({{2, 2}, {3, 4}, {4, 0}}), 3, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DScores d = DScores::between(c.from, c.to);
        EXPECT_EQ(d.players.size(), c.player_changes);
        EXPECT_EQ(d.teams.size(), c.team_changes);
        Scores applied = c.from;
        d.apply(applied);
        EXPECT_EQ(applied, c.to);
    }
    // Id 1 is removed, 2 is equal and left out, 3 changes from 3 to 4, and 4 is added as 0: three
    // changes.
    DScores mixed = DScores::between(make({{1, 2}, {2, 2}, {3, 3}}), make({{2, 2}, {3, 4}, {4, 0}}));
    EXPECT_EQ(mixed.players, changes<PlayerId>({{1, std::nullopt}, {3, 4}, {4, 0}}));
}

TEST(ScoresClone, IsDeepAndIndependent) {
    Scores a = make({{1, 1}}, {{0, 2}});
    a.teams.ordering = ScoreOrdering::Ascending;
    // Changes to b afterwards must not reach a.
    Scores b = a.clone();
    EXPECT_EQ(a, b);
    b.players.scores[PlayerId{1}] = 9;
    b.teams.scores.clear();
    EXPECT_EQ(a.players.scores.at(PlayerId{1}), 1);
    EXPECT_EQ(a.teams.scores.size(), 1u);
}

TEST(ClientLimits, AcceptUpTo1024EntriesPerTable) {
    Scores s;
    // Ids 0 to max_client_entries - 1 fill each table exactly to the limit, which still passes.
    for (std::uint32_t i = 0; i < max_client_entries; ++i) {
        s.players.scores[PlayerId{i}] = 0;
        s.teams.scores[TeamId{i}] = 0;
    }
    EXPECT_TRUE(check_client_limits(s).has_value());

    // Overwriting the existing id 0 keeps the count the same.
    dscores({{0, 5}}).apply(s);
    EXPECT_TRUE(check_client_limits(s).has_value());

    // A new team id makes the teams table one over the limit.
    dscores({}, {{static_cast<std::uint32_t>(max_client_entries), 1}}).apply(s);
    auto r = check_client_limits(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "too many scores");
}

}  // namespace
