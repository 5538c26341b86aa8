/*
 * Applies scoring events to the player and team score tables and hands out what clients may see.
 * Scoring::event dispatches on the event kind using the controller's player and team rules.
 * reset_for_play empties both tables and restarts the rules' timers. take_changes diffs the tables
 * against last_sent and advances it, while scores_for_client copies them whole; both empty any
 * side marked hidden.
 */
#include "net/server/scoring/scoring.hpp"

#include <type_traits>

namespace skarvelons::net::server::scoring {

namespace {

// Only ids already in the table change; an unknown id is ignored and no entry is created. The sum
// goes through the sub-controller's add.
template <class Id>
void add_to(std::map<Id, Score>& table, Id id, const SubController& sub, Score amount) {
    auto it = table.find(id);
    if (it != table.end()) it->second = sub.add(it->second, amount);
}

// Every entry, whatever its id, gets the same amount.
template <class Id>
void add_to_all(std::map<Id, Score>& table, const SubController& sub, Score amount) {
    for (auto& [id, score] : table) score = sub.add(score, amount);
}

}  // namespace

void Scoring::event(const ScoringEvent& e) {
    auto& players = scores.players.scores;
    auto& teams = scores.teams.scores;
    std::visit(
        [&](const auto& ev) {
            using E = std::decay_t<decltype(ev)>;
            // Kill and Death share one path; only the amount taken from each sub-controller
            // differs.
            if constexpr (std::is_same_v<E, event::Kill> || std::is_same_v<E, event::Death>) {
                constexpr bool kill = std::is_same_v<E, event::Kill>;
                add_to(players, ev.player, controller.player, kill ? controller.player.kill : controller.player.death);
                if (ev.team) add_to(teams, *ev.team, controller.team, kill ? controller.team.kill : controller.team.death);
            } else if constexpr (std::is_same_v<E, event::Time>) {
                // Each side's amount is computed once from dt and added to every entry on that
                // side.
                const Score p = controller.player.get_timed_dscore(ev.dt);
                const Score t = controller.team.get_timed_dscore(ev.dt);
                add_to_all(players, controller.player, p);
                add_to_all(teams, controller.team, t);
            } else if constexpr (std::is_same_v<E, event::Occupation>) {
                // Both always run so that the zones follow the ship whether or
                // not it has an entry.
                const Score p = controller.player.get_occupation_zone_dscore(ev.player, ev.team, ev.pos, ev.dt);
                const Score t = controller.team.get_occupation_zone_dscore(ev.player, ev.team, ev.pos, ev.dt);
                add_to(players, ev.player, controller.player, p);
                if (ev.team) add_to(teams, *ev.team, controller.team, t);
            } else {
                static_assert(std::is_same_v<E, event::Flag>);
                // Only teams score flags: any_flag_score, plus the flag's own score when it is
                // listed; the sum is taken in 32-bit unsigned arithmetic and converted back, so 10
                // and 5 give 15.
                Score amount = controller.any_flag_score;
                if (auto it = controller.flag_scores.find(ev.flag); it != controller.flag_scores.end()) {
                    amount = static_cast<Score>(static_cast<std::uint32_t>(it->second) +
                                                static_cast<std::uint32_t>(controller.any_flag_score));
                }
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
}

// Returns nothing when no score changed. last_sent is advanced by the full difference before any
// hiding, so a hidden side still counts as sent and is not offered again.
std::optional<scores::DScores> Scoring::take_changes() {
    scores::DScores d = scores::DScores::between(last_sent, scores);
    if (d.empty()) return std::nullopt;
    d.apply(last_sent);
    if (hide_player_scores) d.players.clear();
    if (hide_team_scores) d.teams.clear();
    return d;
}

// A full copy for a client, with hidden sides emptied rather than left out.
scores::Scores Scoring::scores_for_client() const {
    scores::Scores s = scores.clone();
    if (hide_player_scores) s.players.scores.clear();
    if (hide_team_scores) s.teams.scores.clear();
    return s;
}

}  // namespace skarvelons::net::server::scoring
