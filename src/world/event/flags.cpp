/*
 * Runs one step of flag rules without changing the world: a carrier pressing drop lets its flag
 * fall, a ship touching a lying flag may take it, and a flag whose drawn box fits inside a base
 * goes home or is captured. Results are FlagState events in gathered order, plus captures appended
 * to the caller's vector. Every test reads the flag states from before this step's events, and
 * barred persists between calls.
 */
#include "world/event/flags.hpp"

#include "world/flag_position.hpp"
#include "world/player/collision.hpp"

namespace skarvelons::world::event::flags {

namespace {
// True only when the whole flag box, not just its centre, fits in the base; a NaN position fails
// every comparison, so it is never inside.
bool base_contains(const Base& b, Vec2 at) {
    const Vec2 lo{at.x - HALF_WIDTH, at.y - HALF_HEIGHT};
    const Vec2 hi{at.x + HALF_WIDTH, at.y + HALF_HEIGHT};
    return b.min.x <= lo.x && b.min.y <= lo.y && b.max.x >= hi.x && b.max.y >= hi.y;
}
}  // namespace

bool touches_flag(Vec2 p, Vec2 at) {
    return player::collision::disc_touches_rect(p.x, p.y, at.x - HALF_WIDTH, at.y - HALF_HEIGHT, at.x + HALF_WIDTH,
                                                at.y + HALF_HEIGHT, player::RADIUS, player::RADIUS_SQUARED);
}

std::vector<WorldEvent> Flags::pass(const World& world, ThreadRng& rng, std::vector<Capture>& captures) {
    // Carriers of any flag, handled or not, cannot take another, and each taker chosen below is
    // added, so a player takes at most one flag per step.
    std::set<PlayerId> carriers;
    for (const Flag& f : world.flags) {
        if (const auto* following = std::get_if<flag::Following>(&f.state)) carriers.insert(following->player);
    }
    std::set<PlayerId> touching;
    std::vector<WorldEvent> gathered;
    const std::size_t handled = std::min(flags.size(), world.flags.size());
    for (std::size_t i = 0; i < handled; ++i) {
        const team::TeamId own = flags[i].team;
        const Vec2 home = flags[i].home;
        const flag::FlagState& state = world.flags[i].state;

        if (const auto* following = std::get_if<flag::Following>(&state)) {
            auto carrier = world.players.find(following->player);
            if (carrier != world.players.end() && carrier->second.input_state.drop_flag()) {
                // Marking the dropper as touching keeps the bar through the erase at the end; the
                // flag is fixed where it is drawn, glide included.
                barred.insert(following->player);
                touching.insert(following->player);
                gathered.push_back(FlagState{i, flag::Fixed{flag::drawn_position(state, world.players)}});
            }
        } else if (const auto* fixed = std::get_if<flag::Fixed>(&state); fixed != nullptr && !world.players.empty()) {
            const Vec2 at = fixed->pos;
            std::vector<PlayerId> takers, own_takers;
            for (const auto& [id, ship] : world.players) {
                if (!touches_flag(ship.pos, at)) continue;
                touching.insert(id);
                // Skipped ships still count as touching, so a barred ship stays barred while it is
                // on any flag.
                if (carriers.contains(id) || ship.input_state.drop_flag() || barred.contains(id)) continue;
                const bool of_team = ship.team == own;
                if (of_team && at == home) continue;  // a team cannot take its own flag from home
                takers.push_back(id);
                if (of_team) own_takers.push_back(id);
            }
            // Own-team takers win: with an own and an enemy ship on a flag away from home, only
            // the own ship can be chosen, uniformly by next_u64 modulo the count.
            const auto& choice = own_takers.empty() ? takers : own_takers;
            if (!choice.empty()) {
                const PlayerId chosen = choice[rng.next_u64() % choice.size()];
                carriers.insert(chosen);
                const Vec2 pos = world.players.at(chosen).pos;
                // At glide time 0 the offset cancels the carry height, since both heights are 5/6:
                // carried_position gives pos + 5/6 up + (at - pos) - 5/6 up = at, so the flag
                // starts where it lay.
                gathered.push_back(
                    FlagState{i, flag::Following{chosen, {(at - pos) - Vec2{0.0f, HALF_HEIGHT}, 0.0f}}});
            }
        }

        if (!bases.has_value()) continue;
        // A missing carrier gives NaN, so its flag neither returns nor is captured.
        const Vec2 drawn = flag::drawn_position(state, world.players);
        for (std::size_t t = 0; t < bases->size(); ++t) {
            const auto& base = (*bases)[t];
            if (!base.has_value() || !base_contains(*base, drawn)) continue;
            const team::TeamId team(static_cast<std::uint32_t>(t));
            const auto* fixed = std::get_if<flag::Fixed>(&state);
            // In its own base a flag goes home when an own-team member carries it or it lies away
            // from home; an enemy carrying it through is left alone.
            if (team == own) {
                if (const auto* following = std::get_if<flag::Following>(&state)) {
                    auto carrier = world.players.find(following->player);
                    if (carrier != world.players.end() && carrier->second.team == own) {
                        gathered.push_back(FlagState{i, flag::Fixed{home}});
                    }
                } else if (!(fixed->pos == home)) {
                    gathered.push_back(FlagState{i, flag::Fixed{home}});
                }
            } else {
                // Any other team's base records a capture whether the flag lies or is carried,
                // once per containing base, and sends the flag home unless it already lies there.
                captures.push_back({i, team});
                if (fixed == nullptr || !(fixed->pos == home)) gathered.push_back(FlagState{i, flag::Fixed{home}});
            }
        }
    }
    // A bar ends on the first pass in which the player touched no flag.
    std::erase_if(barred, [&](const PlayerId& id) { return !touching.contains(id); });
    return gathered;
}

}  // namespace skarvelons::world::event::flags
