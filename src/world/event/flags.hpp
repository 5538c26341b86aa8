#pragma once
// The flag rules of the server: taking, dropping, returning home in the own
// team's base and capturing in another team's base.

#include <cstdint>
#include <optional>
#include <set>
#include <vector>

#include "world/event/event.hpp"
#include "world/event/random.hpp"
#include "world/team.hpp"
#include "world/world.hpp"

namespace skarvelons::world::event::flags {

inline constexpr float HALF_WIDTH = 0.041666668f;   // 1/24
inline constexpr float HALF_HEIGHT = 0.8333333f;    // 5/6

struct FlagConfig {
    team::TeamId team;
    Vec2 home;
};

struct Base {
    Vec2 min;
    Vec2 max;
};

struct Capture {
    std::uint64_t flag;
    team::TeamId team;

    friend bool operator==(const Capture&, const Capture&) = default;
};

struct Flags {
    std::vector<FlagConfig> flags;                       // in flag order
    std::optional<std::vector<std::optional<Base>>> bases;  // per team, when some team has a base
    std::set<PlayerId> barred;                           // dropped a flag and still touching one

    // The flag pass: FlagState events in gathered order (not yet applied)
    // and the captures of this step.
    std::vector<WorldEvent> pass(const World& world, ThreadRng& rng, std::vector<Capture>& captures);
};

// Whether a ship at `p` touches the box of a flag drawn at `at`.
bool touches_flag(Vec2 p, Vec2 at);

}  // namespace skarvelons::world::event::flags
