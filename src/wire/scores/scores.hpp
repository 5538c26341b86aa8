#pragma once
// The score tables of one game and the changes that lead from one copy of
// them to another. The game server keeps the tables; clients get a whole copy
// when they join and afterwards only the changes.

#include "utils/fields.hpp"
#include "world/player/id.hpp"
#include "world/team.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace skarvelons::wire::scores {

using world::player::id::PlayerId;
using world::team::TeamId;
using Score = std::int32_t;

enum class ScoreOrdering : std::uint8_t { Ascending = 0, Descending = 1 };

template <class Id>
struct ScoreTable {
    std::map<Id, Score> scores;  // ascending id
    ScoreOrdering ordering = ScoreOrdering::Descending;

    static constexpr std::string_view type_name = "ScoreTable";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::field("scores", &ScoreTable::scores),
        skarvelons::utils::fields::field("ordering", &ScoreTable::ordering),
    };
    bool operator==(const ScoreTable&) const = default;
};

struct Scores {
    ScoreTable<PlayerId> players;
    ScoreTable<TeamId> teams;

    static constexpr std::string_view type_name = "Scores";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::field("players", &Scores::players),
        skarvelons::utils::fields::field("teams", &Scores::teams),
    };
    bool operator==(const Scores&) const = default;

    Scores clone() const { return *this; }
};

// Per id a new score, or none when the id leaves the table; never a difference.
struct DScores {
    std::map<PlayerId, std::optional<Score>> players;
    std::map<TeamId, std::optional<Score>> teams;

    static constexpr std::string_view type_name = "DScores";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::field("players", &DScores::players),
        skarvelons::utils::fields::field("teams", &DScores::teams),
    };
    bool operator==(const DScores&) const = default;

    bool empty() const { return players.empty() && teams.empty(); }

    // Changes `target` in place; the orderings stay as they are.
    void apply(Scores& target) const;

    // The changes that turn `from` into `to`: removals for ids missing from
    // `to`, new values for ids that are new or whose score differs.
    static DScores between(const Scores& from, const Scores& to);
};

// A client keeps at most this many entries per table.
inline constexpr std::size_t max_client_entries = 1024;

// What a client checks after taking a whole copy or applying changes.
std::expected<void, std::string> check_client_limits(const Scores& scores);

}  // namespace skarvelons::wire::scores

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::wire::scores::ScoreOrdering> {
    static constexpr std::string_view type_name = "ScoreOrdering";
    static constexpr std::array<std::string_view, 2> names{"Ascending", "Descending"};
};
