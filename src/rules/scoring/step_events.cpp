/*
 * Turns the kills in one step's server changes into scoring events, finding each player's team in
 * the world. A player no longer in the world gets no team, so no team scores for it.
 */
#include "rules/scoring/step_events.hpp"

namespace skarvelons::rules::scoring {

namespace {
std::optional<TeamId> team_of(const world::World& world, PlayerId id) {
    auto it = world.players.find(id);
    return it == world.players.end() ? std::nullopt : it->second.team;
}
}  // namespace

std::vector<ScoringEvent> death_events(const world::changes::ServerChanges& changes, const world::World& world) {
    std::vector<ScoringEvent> out;
    for (const auto& kill : changes.kills) {
        if (kill.killer) out.push_back(event::Kill{team_of(world, *kill.killer), *kill.killer});
        out.push_back(event::Death{team_of(world, kill.victim), kill.victim});
    }
    return out;
}

}  // namespace skarvelons::rules::scoring
