/*
 * Tests player and team score tables and the change sets that move one table to another. It covers
 * applying changes, building them from two tables, deep copies, the client entry limit and the
 * binary encoding. The helpers take plain integer keys so cases read as literal pairs. In a change
 * map, nullopt means remove that id.
 */
#include "wire/scores/scores.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace {
using namespace skarvelons::wire::scores;

using Raw = std::map<std::uint32_t, Score>;
using RawChanges = std::map<std::uint32_t, std::optional<Score>>;

// Turns plain integer keys into typed ids, so cases can be written as literal pairs.
template <class Id>
std::map<Id, Score> ids(const Raw& raw) {
    std::map<Id, Score> out;
    for (auto [id, v] : raw) out.emplace(Id{id}, v);
    return out;
}
template <class Id>
std::map<Id, std::optional<Score>> changes(const RawChanges& raw) {
    std::map<Id, std::optional<Score>> out;
    for (auto [id, v] : raw) out.emplace(Id{id}, v);
    return out;
}

// Leaves both orderings at their default, which the apply test shows to be Descending.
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
    // Player 1 is removed, 2 overwritten, 3 added, and 10 is the removal of an absent id. The team
    // table loses 0 and gains 1. Orderings are not in a change set, so the Ascending set above
    // survives.
    DScores d = dscores({{1, std::nullopt}, {2, 9}, {3, -4}, {10, std::nullopt}}, {{0, std::nullopt}, {1, 2}});
    d.apply(s);
    EXPECT_EQ(s.players.scores, ids<PlayerId>({{2, 9}, {3, -4}}));
    EXPECT_EQ(s.teams.scores, ids<TeamId>({{1, 2}}));
    EXPECT_EQ(s.players.ordering, ScoreOrdering::Ascending);
    EXPECT_EQ(s.teams.ordering, ScoreOrdering::Descending);
}

TEST(DScoresApply, RemovingAnAbsentIdChangesNothingAndApplyingTwiceIsApplyingOnce) {
    Scores s = make({{1, 1}});
    // Removing id 5, which is not present, must leave the table equal to a fresh copy.
    dscores({{5, std::nullopt}}).apply(s);
    EXPECT_EQ(s, make({{1, 1}}));

    DScores d = dscores({{1, 3}, {2, std::nullopt}, {4, 8}}, {{7, 1}});
    Scores once = make({{1, 1}, {2, 2}});
    Scores twice = once;
    // Each change sets or removes a value rather than adding to it, so a second application finds
    // nothing left to alter.
    d.apply(once);
    d.apply(twice);
    d.apply(twice);
    EXPECT_EQ(once, twice);

    Scores unchanged = make({{1, 1}}, {{2, 2}});
    // A default-constructed change set is empty and leaves both tables alone.
    DScores{}.apply(unchanged);
    EXPECT_EQ(unchanged, make({{1, 1}}, {{2, 2}}));
}

TEST(DScoresBetween, FormsChangesThatLeadExactlyToTheTarget) {
    struct Case {
        const char* name;
        Scores from, to;
        std::size_t player_changes, team_changes;
    };
    const Score lo = std::numeric_limits<Score>::min(), hi = std::numeric_limits<Score>::max();
    // The expected counts are one per id that is added, removed or given a different value, and
    // none for equal entries. The extreme scores lo and hi must be carried over unchanged.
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
    // Id 2 is equal on both sides and is left out. Id 1 becomes a removal, 3 a change and 4 an
    // addition, giving the three player entries counted above.
    DScores mixed = DScores::between(make({{1, 2}, {2, 2}, {3, 3}}), make({{2, 2}, {3, 4}, {4, 0}}));
    EXPECT_EQ(mixed.players, changes<PlayerId>({{1, std::nullopt}, {3, 4}, {4, 0}}));
}

TEST(ScoresClone, IsDeepAndIndependent) {
    Scores a = make({{1, 1}}, {{0, 2}});
    a.teams.ordering = ScoreOrdering::Ascending;
    // Changing b's player score and clearing b's teams must leave a untouched, so the copy shares
    // no map storage.
    Scores b = a.clone();
    EXPECT_EQ(a, b);
    b.players.scores[PlayerId{1}] = 9;
    b.teams.scores.clear();
    EXPECT_EQ(a.players.scores.at(PlayerId{1}), 1);
    EXPECT_EQ(a.teams.scores.size(), 1u);
}

TEST(ClientLimits, AcceptUpTo1024EntriesPerTable) {
    Scores s;
    // Both tables are filled to exactly max_client_entries, and the check must accept this.
    for (std::uint32_t i = 0; i < max_client_entries; ++i) {
        s.players.scores[PlayerId{i}] = 0;
        s.teams.scores[TeamId{i}] = 0;
    }
    EXPECT_TRUE(check_client_limits(s).has_value());

    // Overwriting an existing id keeps the count at the limit, so the check still passes.
    dscores({{0, 5}}).apply(s);
    EXPECT_TRUE(check_client_limits(s).has_value());

    // Team id max_client_entries is one past the ids already used, so the team table ends one
    // entry over the limit.
    dscores({}, {{static_cast<std::uint32_t>(max_client_entries), 1}}).apply(s);
    auto r = check_client_limits(s);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "too many scores");
}

}  // namespace

#include "support/hex.hpp"
#include "utils/encoding/encoding.hpp"

namespace {
using skarvelons::test::from_hex;
using skarvelons::test::to_hex;
namespace enc = skarvelons::utils::encoding;

// Both tables are empty and the players' ordering is set to Ascending. An empty change set encodes
// as two bytes and decodes back to an empty set.
TEST(ScoresBinary, EmptyTablesAreFourBytes) {
    Scores s;
    s.players.ordering = ScoreOrdering::Ascending;
    EXPECT_EQ(to_hex(enc::encode(s)), "00 00 00 01");
    EXPECT_EQ(to_hex(enc::encode(DScores{})), "00 00");
    auto d = enc::decode<DScores>(from_hex("00 00"));
    ASSERT_TRUE(d.has_value());
    EXPECT_TRUE(d->empty());
}

TEST(ScoresBinary, ExtremeScoresRoundTripInFieldOrder) {
    const Score lo = std::numeric_limits<Score>::min(), hi = std::numeric_limits<Score>::max();
    Scores s = make({{1, lo}, {300, hi}}, {{0, -1}});
    // players: 2 entries (1: zig-zag of lo, 300: zig-zag of hi), Descending; teams: 1 entry (0: -1), Descending.
    EXPECT_EQ(to_hex(enc::encode(s)),
              "02 01 fc ff ff ff ff fb 2c 01 fc fe ff ff ff 01 01 00 01 01");
    // Encoding then decoding must give back a table equal to s, extreme values included.
    auto back = enc::decode<Scores>(enc::encode(s));
    ASSERT_TRUE(back.has_value());
    EXPECT_EQ(*back, s);

    // Covers a removal, the smallest score and the largest score. Encoding then decoding must give
    // an equal change set.
    DScores d = dscores({{7, std::nullopt}, {8, lo}}, {{2, hi}});
    EXPECT_EQ(to_hex(enc::encode(d)), "02 07 00 08 01 fc ff ff ff ff 01 02 01 fc fe ff ff ff");
    auto dback = enc::decode<DScores>(enc::encode(d));
    ASSERT_TRUE(dback.has_value());
    EXPECT_EQ(*dback, d);
}

TEST(ScoresBinary, ReadingRefusesBadValuesAndKeepsTheLaterDuplicate) {
    // The ordering value here is out of range, and the error text names the allowed variant range.
    auto bad_ordering = enc::decode<Scores>(from_hex("00 02 00 01"));
    ASSERT_FALSE(bad_ordering.has_value());
    EXPECT_NE(bad_ordering.error().message.find("variant index 0 <= i < 2"), std::string::npos)
        << bad_ordering.error().message;

    // An id of 2^32 does not fit.
    EXPECT_FALSE(enc::decode<Scores>(from_hex("01 fd 00 00 00 00 01 00 00 00 00 01 00 01")).has_value());
    // A score of 2^31 (zig-zag 2^32) does not fit either.
    EXPECT_FALSE(enc::decode<DScores>(from_hex("01 01 01 fd 00 00 00 00 01 00 00 00 00")).has_value());

    // Both entries for id 5 are read, and the later one replaces the earlier, so one entry with
    // the second value remains.
    auto dup = enc::decode<DScores>(from_hex("02 05 01 02 05 01 04 00"));
    ASSERT_TRUE(dup.has_value());
    EXPECT_EQ(dup->players, changes<PlayerId>({{5, 2}}));
}

}  // namespace
