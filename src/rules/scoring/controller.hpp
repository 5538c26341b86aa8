#pragma once
// How many points each kind of scoring event is worth to a ship and to its
// team, and the arithmetic that keeps every score within its bounds.

#include "utils/vec2.hpp"
#include "wire/scores/scores.hpp"
#include "world/player/player.hpp"
#include "world/world.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

namespace skarvelons::rules::scoring {

using wire::scores::PlayerId;
using wire::scores::Score;
using wire::scores::TeamId;

inline constexpr float ship_radius = world::player::RADIUS;
inline constexpr float ship_radius_squared = world::player::RADIUS_SQUARED;

namespace event {
struct Kill {
    std::optional<TeamId> team;
    PlayerId player;
};
struct Death {
    std::optional<TeamId> team;
    PlayerId player;
};
struct Time {
    float dt = 0.0f;
};
struct Occupation {
    std::optional<TeamId> team;
    PlayerId player;
    utils::Vec2 pos;
    float dt = 0.0f;
};
struct Flag {
    std::uint64_t flag = 0;
    TeamId team;
};
}  // namespace event

using ScoringEvent = std::variant<event::Kill, event::Death, event::Time, event::Occupation, event::Flag>;

// Adds with saturation at the 32-bit limits, then holds the result within the
// optional bounds (the lower bound first).
Score bounded_add(Score score, Score amount, std::optional<Score> min, std::optional<Score> max);

struct TimedScore {
    float period = 0.0f;
    float timer = 0.0f;  // seconds left before the next award
    Score score = 0;
};

struct Occupant {
    float interval = 0.0f;   // seconds between awards
    float countdown = 0.0f;  // seconds left before the next award
    bool operator==(const Occupant&) const = default;
};

struct OccupationRule {
    std::optional<TeamId> owner;  // its own team's ships score nothing here
    float x0 = 0.0f, y0 = 0.0f, x1 = 0.0f, y1 = 0.0f;
    std::map<PlayerId, Occupant> occupants;
    float capture_time = 0.0f;
    float period = 0.0f;
    Score score = 0;

    // Whether a ship centred at `pos` overlaps the rectangle (strict tests).
    bool contains_ship(utils::Vec2 pos) const;
};

struct SubController {
    Score init = 0;
    std::optional<Score> min;
    std::optional<Score> max;
    Score kill = 0;
    Score death = 0;
    std::vector<TimedScore> timed;
    std::vector<OccupationRule> zones;

    Score add(Score score, Score amount) const { return bounded_add(score, amount, min, max); }

    // Points of the timed awards that fall due in `dt`; advances their timers.
    Score get_timed_dscore(float dt);

    // Points the ship earned in this sub-controller's zones during `dt`;
    // advances the zones' occupants.
    Score get_occupation_zone_dscore(PlayerId player, std::optional<TeamId> team, utils::Vec2 pos, float dt);

    // Every timed award starts its period over and every zone forgets its
    // occupants.
    void reset_timers();
};

struct Controller {
    SubController player;
    SubController team;
    std::map<std::uint64_t, Score> flag_scores;
    Score any_flag_score = 0;
    bool remove_empty_teams = false;

    // The teams that have at least one ship listed in the player table; ids
    // without a ship and ships without a team count for nothing.
    static std::set<TeamId> non_empty_teams(const std::map<PlayerId, Score>& players, const world::World& world);
};

}  // namespace skarvelons::rules::scoring
