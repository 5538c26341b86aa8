/*
 * Holds the arithmetic behind the score tables: bounded addition, a test of whether a round ship
 * overlaps a rectangle, and the countdown stepping that timed awards and occupation zones share. A
 * SubController adds up the points its timed awards and zones owe for one time step, summing with
 * 32-bit wrapping. Its timers and occupant entries are changed in place, so each call uses up its
 * `dt`. The caller applies the sum to a table entry with `add`, which clamps. `reset_timers` puts
 * every countdown back to its start.
 */
#include "rules/scoring/controller.hpp"

#include <cmath>
#include <limits>

namespace skarvelons::rules::scoring {

namespace {

// Award counts come from float formulas; out-of-range values saturate.
std::uint32_t award_count(float n) {
    // The negated test also sends NaN to 0, not only zero and negative counts.
    if (!(n > 0.0f)) return 0;
    // 2^32 and above saturate, so 5e9 awards give UINT32_MAX.
    if (n >= 4294967296.0f) return std::numeric_limits<std::uint32_t>::max();
    return static_cast<std::uint32_t>(n);
}

// Configured points are summed with 32-bit wrapping.
Score wrapping_add(Score a, Score b) {
    // The casts make the sum wrap modulo 2^32 rather than overflow a signed type, so the maximum
    // Score plus 1 gives the minimum.
    return static_cast<Score>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}
// The product also wraps modulo 2^32.
Score wrapping_mul(std::uint32_t count, Score score) {
    return static_cast<Score>(count * static_cast<std::uint32_t>(score));
}

// One countdown step: the awards due, with the countdown moved on by them.
std::uint32_t count_down(float& countdown, float interval, float dt) {
    countdown -= dt;
    // Counts how many whole intervals the countdown has passed zero by. For example, interval 2,
    // countdown 0.5 and dt 3 leave -2.5, and floor(1 + 1.25) = 2 awards. A countdown that stays
    // positive gives 0. One that lands exactly on 0 gives 1.
    const float n = std::floor(1.0f - countdown / interval);
    if (n > 0.0f) {
        // This moves the countdown back up by the intervals paid out: -2.5 + 4 = 1.5 seconds left.
        countdown += n * interval;
        return award_count(n);
    }
    return 0;
}

}  // namespace

Score bounded_add(Score score, Score amount, std::optional<Score> min, std::optional<Score> max) {
    // The sum is widened to 64 bits so that it cannot overflow before it saturates.
    std::int64_t sum = static_cast<std::int64_t>(score) + amount;
    if (sum > std::numeric_limits<Score>::max()) sum = std::numeric_limits<Score>::max();
    if (sum < std::numeric_limits<Score>::min()) sum = std::numeric_limits<Score>::min();
    Score v = static_cast<Score>(sum);
    // The lower bound is applied first, so with min 10 and max 5 every result ends up as 5.
    if (min && v < *min) v = *min;
    if (max && v > *max) v = *max;
    return v;
}

bool OccupationRule::contains_ship(utils::Vec2 pos) const {
    const float x = pos.x, y = pos.y, r = ship_radius;
    // These two strict tests cover the rectangle stretched by the radius across its y span and
    // then across its x span. A point exactly on an edge line falls through to the corner test.
    if (x0 < x && x < x1 && y0 - r < y && y < y1 + r) return true;
    if (y0 < y && y < y1 && x0 - r < x && x < x1 + r) return true;
    // The corner on the ship's side is picked. With (0,0)-(10,10), radius 1 and pos (10.5, 10.5),
    // dx = dy = 0.5 and 0.5 < 1, so the ship counts as inside.
    const float dx = x - (x <= x0 ? x0 : x1);
    const float dy = y - (y <= y0 ? y0 : y1);
    return dx * dx + dy * dy < ship_radius_squared;
}

Score SubController::get_timed_dscore(float dt) {
    Score points = 0;
    for (TimedScore& t : timed) {
        points = wrapping_add(points, wrapping_mul(count_down(t.timer, t.period, dt), t.score));
    }
    return points;
}

Score SubController::get_occupation_zone_dscore(PlayerId player, std::optional<TeamId> team, utils::Vec2 pos,
                                                float dt) {
    Score points = 0;
    for (OccupationRule& zone : zones) {
        // A zone owned by the ship's team is skipped entirely: its entry for this player is
        // neither advanced nor erased. A ship with no team never matches an owner.
        if (team && zone.owner == team) continue;
        if (!zone.contains_ship(pos)) {
            // Leaving erases the entry, so coming back starts the capture wait again.
            zone.occupants.erase(player);
            continue;
        }
        // A new occupant waits `capture_time` and then earns every `period`; an existing entry is
        // kept. With capture 3, period 1 and steps of 1, the countdown runs 2, 1, 0, and the third
        // step pays the first award.
        auto [it, _] = zone.occupants.try_emplace(player, Occupant{zone.period, zone.capture_time});
        Occupant& o = it->second;
        points = wrapping_add(points, wrapping_mul(count_down(o.countdown, o.interval, dt), zone.score));
    }
    return points;
}

std::set<TeamId> Controller::non_empty_teams(const std::map<PlayerId, Score>& players, const world::World& world) {
    std::set<TeamId> out;
    for (const auto& [id, score] : players) {
        auto it = world.players.find(id);
        // Players missing from the world, or without a team, add nothing. The set removes
        // duplicate teams.
        if (it != world.players.end() && it->second.team) out.insert(*it->second.team);
    }
    return out;
}

void SubController::reset_timers() {
    for (TimedScore& t : timed) t.timer = t.period;
    for (OccupationRule& zone : zones) zone.occupants.clear();
}

}  // namespace skarvelons::rules::scoring
