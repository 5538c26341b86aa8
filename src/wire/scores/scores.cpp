/*
 * Turns the difference between two copies of the score tables into per-id changes, and replays
 * such changes onto a copy. between() walks the player and team tables side by side; apply() sets
 * or erases each listed id, so applying between(a, b) to a gives b's scores while a's orderings
 * stay.
 */
#include "wire/scores/scores.hpp"

namespace skarvelons::wire::scores {

namespace {

template <class Id>
using Changes = std::map<Id, std::optional<Score>>;

// A change with a value inserts or overwrites; one without erases, which does nothing for an
// absent id.
template <class Id>
void apply_map(const Changes<Id>& changes, std::map<Id, Score>& table) {
    for (const auto& [id, value] : changes) {
        if (value) {
            table.insert_or_assign(id, *value);
        } else {
            table.erase(id);
        }
    }
}

// One walk over both tables (each in id order); the changes come out in id
// order, so each goes in at the end.
template <class Id>
Changes<Id> diff_map(const std::map<Id, Score>& from, const std::map<Id, Score>& to) {
    Changes<Id> out;
    auto a = from.begin();
    auto b = to.begin();
    // From {1:5, 2:7} to {2:8, 3:1}: id 1, only in `from`, becomes a removal; id 3, only in `to`,
    // becomes 1; id 2 differs and becomes 8.
    while (a != from.end() || b != to.end()) {
        if (b == to.end() || (a != from.end() && a->first < b->first)) {
            out.emplace_hint(out.end(), a->first, std::nullopt);
            ++a;
        } else if (a == from.end() || b->first < a->first) {
            out.emplace_hint(out.end(), b->first, b->second);
            ++b;
        } else {
            if (a->second != b->second) out.emplace_hint(out.end(), b->first, b->second);
            ++a;
            ++b;
        }
    }
    return out;
}

}  // namespace

void DScores::apply(Scores& target) const {
    apply_map(players, target.players.scores);
    apply_map(teams, target.teams.scores);
}

DScores DScores::between(const Scores& from, const Scores& to) {
    return DScores{
        .players = diff_map(from.players.scores, to.players.scores),
        .teams = diff_map(from.teams.scores, to.teams.scores),
    };
}

std::expected<void, std::string> check_client_limits(const Scores& scores) {
    // Either table over the limit fails; exactly max_client_entries entries still passes.
    if (scores.players.scores.size() > max_client_entries ||
        scores.teams.scores.size() > max_client_entries) {
        return std::unexpected(std::string{"too many scores"});
    }
    return {};
}

}  // namespace skarvelons::wire::scores
