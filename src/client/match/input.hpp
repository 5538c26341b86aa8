#pragma once
// The input record of a running match: the frame clock, the inputs the
// player holds, the own ship's heading, the tick timer, and the cursor with
// its drag state. The match state fills it; the model and the view read it.

#include <chrono>
#include <cmath>
#include <cstdint>
#include <limits>

#include "world/player/direction.hpp"
#include "world/player/input_state.hpp"
#include "world/player/player.hpp"
#include "world/player/update.hpp"
#include "world/time_step.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match {

using Clock = std::chrono::steady_clock;
inline constexpr float TICK_PERIOD = world::DT;

struct MatchInput {
    Clock::time_point last_frame = Clock::now();
    bool left = false;
    bool right = false;
    bool down = false;
    bool up = false;
    world::player::Direction dir;
    bool shoot = false;
    bool drop_flag = false;
    float tick_period = TICK_PERIOD;
    float tick_timer = 0.0f;
    world::Vec2 cursor;
    world::Vec2 drag_anchor;
    bool dragging = false;

    // 3 * (down - up) + (right - left) + 4: 4 is no movement.
    std::uint8_t movement_index() const {
        return static_cast<std::uint8_t>(3 * (int(down) - int(up)) + (int(right) - int(left)) + 4);
    }
    world::player::InputState input_state() const {
        return world::player::InputState(static_cast<std::uint8_t>(movement_index() | (shoot ? 16 : 0) |
                                                                   (drop_flag ? 32 : 0)));
    }
    world::player::PlayerUpdate player_update() const { return {dir, input_state()}; }

    // A new match: the clock restarts, nothing is held, a tick is due at once.
    void reset_for_match(Clock::time_point now = Clock::now()) {
        last_frame = now;
        left = right = down = up = shoot = drop_flag = dragging = false;
        tick_period = TICK_PERIOD;
        tick_timer = 0.0f;
        drag_anchor = cursor;
    }
    // Releases everything held (focus lost, text input opened).
    void release_all() { left = right = down = up = shoot = drop_flag = dragging = false; }

    // The frame time since the previous frame (0 if the clock went back).
    float frame_time(Clock::time_point now = Clock::now()) {
        const float dt = now > last_frame ? std::chrono::duration<float>(now - last_frame).count() : 0.0f;
        last_frame = now;
        return dt;
    }
    // The ticks due after a frame of `dt` seconds; afterwards
    // 0 < tick_timer <= tick_period. No cap: the model refuses a backlog.
    std::uint32_t count_ticks(float dt) {
        tick_timer -= dt;
        const float n = std::floor(1.0f - tick_timer / tick_period);
        if (!(n > 0.0f)) return 0;
        tick_timer += n * tick_period;
        if (n >= 4294967295.0f) return std::numeric_limits<std::uint32_t>::max();
        return static_cast<std::uint32_t>(n);
    }
    // Minus the time left until the next due tick.
    float tick_phase() const { return -tick_timer; }
};

// The heading from `from` towards `to`: 0 along +x, counter-clockwise, 4096
// steps per turn; 0 when the points coincide.
inline world::player::Direction aim_heading(world::Vec2 from, world::Vec2 to) {
    const float theta = std::atan2(to.y - from.y, to.x - from.x);
    float h = std::round((theta / 6.2831855f + 1.0f) * 4096.0f);
    h = std::fmin(std::fmax(h, 0.0f), 65535.0f);
    return world::player::Direction(static_cast<std::uint16_t>(static_cast<std::uint32_t>(h) & 4095u));
}

}  // namespace skarvelons::client::match
