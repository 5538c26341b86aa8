#pragma once
// The scoring state of one game: the current tables, the tables as clients
// last received them, and the rules that turn scoring events into points.

#include "rules/config/scoring.hpp"
#include "rules/scoring/condition/condition.hpp"
#include "rules/scoring/controller.hpp"
#include "wire/scores/scores.hpp"
#include "world/special_area.hpp"
#include "world/team.hpp"

#include <optional>
#include <vector>

namespace skarvelons::rules::scoring {

struct Scoring {
    condition::AnyCondition win;
    condition::AnyCondition elimination;
    Controller controller;
    wire::scores::Scores scores;
    wire::scores::Scores last_sent;
    // No configured event can change that table: clients get it empty.
    bool hide_player_scores = true;
    bool hide_team_scores = true;

    // Builds the scoring of a new game from its configuration. Every drawn
    // occupation zone is appended to `areas`, once per table it feeds, in
    // the colour of its owner among `teams`.
    static Scoring from_config(rules::config::scoring::ScoringConfig config, const std::vector<world::Team>& teams,
                               std::vector<world::SpecialArea>& areas);

    // Turns one event into score changes. Events never create entries.
    void event(const ScoringEvent& e);

    // Whether some table has occupation zones (else occupations score 0).
    bool has_zones() const { return !controller.player.zones.empty() || !controller.team.zones.empty(); }

    // The start of play: both tables emptied, timed awards and zones start
    // over, both conditions forget what they remembered.
    void reset_for_play();

    // The changes since the tables were last sent, marked as sent; none when
    // nothing changed. Hidden tables travel empty.
    std::optional<wire::scores::DScores> take_changes();

    // A copy of the current tables for a joining client, hidden tables empty.
    wire::scores::Scores scores_for_client() const;
};

}  // namespace skarvelons::rules::scoring
