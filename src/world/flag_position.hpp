#pragma once
// Where a flag is drawn: a carried flag glides from where it lay to its place
// above the ship in the first 0.25 s.

#include <algorithm>
#include <limits>
#include <map>

#include "world/flag.hpp"
#include "world/player/player.hpp"

namespace skarvelons::world::flag {

inline constexpr float CARRY_HEIGHT = 0.8333333f;  // 5/6 above the ship

inline Vec2 carried_position(Vec2 carrier, const CaptureAnimation& anim) {
    const float x = std::clamp(1.0f - 4.0f * anim.time, 0.0f, 1.0f);
    const float w = (3.0f - 2.0f * x) * (x * x);
    return carrier + Vec2{0.0f, CARRY_HEIGHT} + w * anim.init_dpos;
}

// A carried flag whose carrier is missing is nowhere: both components NaN,
// so that no test with it succeeds.
inline Vec2 drawn_position(const FlagState& state, const std::map<player::PlayerId, player::Player>& players) {
    if (const auto* fixed = std::get_if<Fixed>(&state)) return fixed->pos;
    const auto& following = std::get<Following>(state);
    auto it = players.find(following.player);
    if (it == players.end()) {
        const float nan = std::numeric_limits<float>::quiet_NaN();
        return {nan, nan};
    }
    return carried_position(it->second.pos, following.animation);
}

}  // namespace skarvelons::world::flag
