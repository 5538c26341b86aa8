#pragma once
// The scores window in the top-left corner: the team table, then the player
// table, each sorted by score, the first 16 rows and, when the own team or
// player is further down, its row after a "…".

#include <algorithm>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "client/gui/layout_job_helper.hpp"
#include "wire/scores/scores.hpp"
#include "world/world.hpp"

namespace skarvelons::client::match::view::hud::scores {

using wire::scores::Score;
using wire::scores::ScoreOrdering;
using wire::scores::ScoreTable;

inline constexpr std::size_t SHOWN_ROWS = 16;

template <class Id>
struct Row {
    Id id;
    Score score = 0;
    bool indent = false;  // the own team or player
    friend bool operator==(const Row&, const Row&) = default;
};

template <class Id>
struct Rows {
    std::vector<Row<Id>> top;      // at most 16
    bool more = false;             // entries beyond the first 16
    std::optional<Row<Id>> own;    // the own row when it is not among them
};

// Entries sorted by score in the table's ordering, equal scores by id.
template <class Id>
Rows<Id> rows(const ScoreTable<Id>& table, std::optional<Id> own) {
    std::vector<Row<Id>> all;
    all.reserve(table.scores.size());
    for (const auto& [id, score] : table.scores) all.push_back(Row<Id>{id, score, own && *own == id});
    if (table.ordering == ScoreOrdering::Descending)
        std::stable_sort(all.begin(), all.end(), [](const Row<Id>& a, const Row<Id>& b) { return a.score > b.score; });
    else
        std::stable_sort(all.begin(), all.end(), [](const Row<Id>& a, const Row<Id>& b) { return a.score < b.score; });
    Rows<Id> out;
    const std::size_t n = std::min(all.size(), SHOWN_ROWS);
    out.top.assign(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(n));
    out.more = all.size() > SHOWN_ROWS;
    for (std::size_t i = n; i < all.size(); ++i)
        if (all[i].indent) out.own = all[i];
    return out;
}

// Whose row it is: a name and colour, or nobody (shown as "?" in white).
struct OwnerStyle {
    std::string name;
    world::colour::Colour colour;
};
std::optional<OwnerStyle> team_style(const world::World& world, world::TeamId id);
std::optional<OwnerStyle> player_style(const world::World& world, world::PlayerId id);

// One row: the score in the owner's readable colour, then a blank and the
// owner's label name in the lighter form of it.
gui::layout_job_helper::LayoutJobHelper row_text(Score score, const std::optional<OwnerStyle>& owner, bool indent);
// The row as a label of the current GUI window.
void add_text(Score score, const std::optional<OwnerStyle>& owner, bool indent);

// "Team Scores" / "Player Scores" when both tables show, else "Scores".
std::string heading(bool team_table, std::size_t tables_shown);

// The window itself, inside a GUI pass; nothing when both tables are empty.
void window(const wire::scores::Scores& scores, const world::World& world, std::optional<world::TeamId> own_team,
            std::optional<world::PlayerId> own_player);

}  // namespace skarvelons::client::match::view::hud::scores
