/*
 * Builds a Scoring from its configuration and turns scoring events into changes to the player and
 * team tables. `from_config` folds each configured handler into the player sub-controller, the
 * team one, or both: kill and death points, timed awards, occupation zones and flag points. It
 * also records which tables any handler can change. `event` then reads those rules and changes
 * only entries already in a table, through that table's bounded add. `take_changes` diffs the
 * tables against `last_sent` and updates it, so a second call with nothing new in between returns
 * none.
 */
#include "rules/scoring/scoring.hpp"

#include <algorithm>
#include <type_traits>

namespace skarvelons::rules::scoring {

namespace {

template <class Id>
void add_to(std::map<Id, Score>& table, Id id, const SubController& sub, Score amount) {
    auto it = table.find(id);
    // An id with no entry is ignored. Even an amount of 0 goes through the bounded add, which
    // pulls an out-of-bounds entry back inside [min, max].
    if (it != table.end()) it->second = sub.add(it->second, amount);
}

template <class Id>
void add_to_all(std::map<Id, Score>& table, const SubController& sub, Score amount) {
    // Every entry gets the same amount, and each is clamped on its own.
    for (auto& [id, score] : table) score = sub.add(score, amount);
}

// Points from several handlers that add to one field are summed modulo 2^32, like the
// sub-controllers' own sums.
Score wrapping_add(Score a, Score b) {
    return static_cast<Score>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

// Only the start value and the bounds come from the sub-config. Kill, death, timed and zone rules
// start empty and are filled from the handlers.
SubController sub_from(const rules::config::scoring::ScoringControllerSubconfig& c) {
    SubController sub;
    sub.init = c.init;
    sub.min = c.min;
    sub.max = c.max;
    return sub;
}

}  // namespace

Scoring Scoring::from_config(rules::config::scoring::ScoringConfig config, const std::vector<world::Team>& teams,
                             std::vector<world::SpecialArea>& areas) {
    using rules::config::scoring::ScoringOutput;
    namespace listener = config::scoring::listener;
    Scoring s;
    s.win = std::move(config.win);
    s.elimination = std::move(config.elimination);
    s.scores.players.ordering = config.player_ordering;
    s.scores.teams.ordering = config.team_ordering;
    // `last_sent` starts as a copy of the still empty tables with their orderings, so the first
    // diff is taken against that.
    s.last_sent = s.scores.clone();
    Controller& c = s.controller;
    c.player = sub_from(config.controller.player);
    c.team = sub_from(config.controller.team);
    c.remove_empty_teams = config.controller.remove_empty_teams;

    for (const auto& handler : config.controller.events) {
        // An output of Team feeds only the team table and Player only the player table. Any other
        // output value feeds both.
        const bool to_player = handler.output != ScoringOutput::Team;
        const bool to_team = handler.output != ScoringOutput::Player;
        if (to_team) s.hide_team_scores = false;
        // Flag handlers don't make player scores visible, because flag points go only to teams
        // (see the Flag branch).
        if (to_player && !std::holds_alternative<listener::Flag>(handler.listener)) s.hide_player_scores = false;

        auto each_side = [&](auto&& f) {
            if (to_player) f(c.player);
            if (to_team) f(c.team);
        };
        std::visit(
            [&](const auto& l) {
                using L = std::decay_t<decltype(l)>;
                if constexpr (std::is_same_v<L, listener::Kill>) {
                    // Several kill handlers add up into one value per side; death handlers work
                    // the same way.
                    each_side([&](SubController& sub) { sub.kill = wrapping_add(sub.kill, handler.score); });
                } else if constexpr (std::is_same_v<L, listener::Death>) {
                    each_side([&](SubController& sub) { sub.death = wrapping_add(sub.death, handler.score); });
                } else if constexpr (std::is_same_v<L, listener::Time>) {
                    each_side([&](SubController& sub) {
                        // The timer starts at 0, so the first Time event pays at once. With period
                        // 5 and dt 0.1, the countdown goes to -0.1, giving 1 award and 4.9 seconds
                        // left. After `reset_for_play`, the timer starts at the full period
                        // instead.
                        sub.timed.push_back(TimedScore{l.period, 0.0f, handler.score});
                    });
                } else if constexpr (std::is_same_v<L, listener::Occupation>) {
                    const auto& z = l.zone;
                    OccupationRule rule;
                    rule.owner = z.owner;
                    // The corners are sorted so that x0 ≤ x1 and y0 ≤ y1, as `contains_ship`
                    // expects.
                    rule.x0 = std::min(z.p0.x, z.p1.x);
                    rule.y0 = std::min(z.p0.y, z.p1.y);
                    rule.x1 = std::max(z.p0.x, z.p1.x);
                    rule.y1 = std::max(z.p0.y, z.p1.y);
                    rule.capture_time = z.capture_time;
                    rule.period = z.period;
                    rule.score = handler.score;
                    each_side([&](SubController& sub) {
                        sub.zones.push_back(rule);
                        if (!l.colour) return;
                        world::Colour team_colour = rules::config::NO_TEAM_COLOUR;
                        // An owner id outside `teams`, or no owner at all, leaves the zone in
                        // NO_TEAM_COLOUR.
                        if (z.owner && z.owner->value < teams.size()) team_colour = teams[z.owner->value].colour;
                        world::SpecialArea area;
                        area.pos = utils::Vec2{rule.x0, rule.y0};
                        area.size = utils::Vec2{rule.x1 - rule.x0, rule.y1 - rule.y0};
                        area.colour = l.colour->resolve(team_colour);
                        areas.push_back(area);
                    });
                } else {
                    static_assert(std::is_same_v<L, listener::Flag>);
                    // A flag handler whose output is Player only has no effect.
                    if (!to_team) return;
                    if (l.index) {
                        auto [it, inserted] = c.flag_scores.try_emplace(*l.index, handler.score);
                        // A repeated flag index adds to that index's points instead of replacing
                        // them.
                        if (!inserted) it->second = wrapping_add(it->second, handler.score);
                    } else {
                        c.any_flag_score = wrapping_add(c.any_flag_score, handler.score);
                    }
                }
            },
            handler.listener);
    }
    return s;
}

void Scoring::event(const ScoringEvent& e) {
    auto& players = scores.players.scores;
    auto& teams = scores.teams.scores;
    std::visit(
        [&](const auto& ev) {
            using E = std::decay_t<decltype(ev)>;
            if constexpr (std::is_same_v<E, event::Kill> || std::is_same_v<E, event::Death>) {
                constexpr bool kill = std::is_same_v<E, event::Kill>;
                // Kills and deaths take the player sub's points and are clamped by the player
                // sub's bounds.
                add_to(players, ev.player, controller.player, kill ? controller.player.kill : controller.player.death);
                if (ev.team) add_to(teams, *ev.team, controller.team, kill ? controller.team.kill : controller.team.death);
            } else if constexpr (std::is_same_v<E, event::Time>) {
                // Both timed sets advance on every Time event, even when their table is empty.
                const Score p = controller.player.get_timed_dscore(ev.dt);
                const Score t = controller.team.get_timed_dscore(ev.dt);
                add_to_all(players, controller.player, p);
                add_to_all(teams, controller.team, t);
            } else if constexpr (std::is_same_v<E, event::Occupation>) {
                // Both always run so that the zones follow the ship whether or
                // not it has an entry.
                const Score p = controller.player.get_occupation_zone_dscore(ev.player, ev.team, ev.pos, ev.dt);
                // The team points are worked out, and its zones stepped, even for a ship with no
                // team; they are then just not applied.
                const Score t = controller.team.get_occupation_zone_dscore(ev.player, ev.team, ev.pos, ev.dt);
                add_to(players, ev.player, controller.player, p);
                if (ev.team) add_to(teams, *ev.team, controller.team, t);
            } else {
                static_assert(std::is_same_v<E, event::Flag>);
                Score amount = controller.any_flag_score;
                if (auto it = controller.flag_scores.find(ev.flag); it != controller.flag_scores.end()) {
                    // A listed flag earns its own points plus `any_flag_score`, wrapping. With
                    // flag 2 worth 5 and any flag worth 1, flag 2 gives 6 and an unlisted flag
                    // gives 1.
                    amount = static_cast<Score>(static_cast<std::uint32_t>(it->second) +
                                                static_cast<std::uint32_t>(controller.any_flag_score));
                }
                // The points go to the team carried in the event.
                add_to(teams, ev.team, controller.team, amount);
            }
        },
        e);
}

void Scoring::reset_for_play() {
    scores.players.scores.clear();
    scores.teams.scores.clear();
    controller.player.reset_timers();
    controller.team.reset_timers();
    win.reset();
    elimination.reset();
}

std::optional<wire::scores::DScores> Scoring::take_changes() {
    wire::scores::DScores d = wire::scores::DScores::between(last_sent, scores);
    // When nothing changed, `last_sent` is left as it was.
    if (d.empty()) return std::nullopt;
    // `last_sent` takes the full diff before any table is hidden, so it always follows the real
    // tables.
    d.apply(last_sent);
    if (hide_player_scores) d.players.clear();
    if (hide_team_scores) d.teams.clear();
    return d;
}

wire::scores::Scores Scoring::scores_for_client() const {
    // The tables are copied first, and the hidden ones are then emptied in the copy only.
    wire::scores::Scores s = scores.clone();
    if (hide_player_scores) s.players.scores.clear();
    if (hide_team_scores) s.teams.scores.clear();
    return s;
}

}  // namespace skarvelons::rules::scoring
