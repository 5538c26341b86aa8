/*
 * Moves the match camera each frame. It follows the followed ship, or a free target steered by
 * keys and dragging, and eases the zoom towards its target. It then lets the centre lag behind the
 * target before rebuilding the view rectangle and projection matrix. It also maps between screen,
 * window fractions and world points, which `aim_own_ship` uses to turn the own ship toward the
 * cursor.
 */
#include "client/match/view/camera.hpp"

#include <algorithm>
#include <cmath>

namespace skarvelons::client::match::view {

namespace {
// Diagonals use 1/√2, so every moving direction has unit length. This is a 3x3 grid from upper
// left, indexed by `movement_index`, with the still middle at 4.
constexpr float S = 0.70710677f;
constexpr std::array<Vec2, 9> FREE_DIRECTIONS{{
    {-S, S}, {0.0f, 1.0f}, {S, S},
    {-1.0f, 0.0f}, {0.0f, 0.0f}, {1.0f, 0.0f},
    {-S, -S}, {0.0f, -1.0f}, {S, -S},
}};
constexpr float FREE_SPEED = 3.0f;   // scales per second
constexpr float ZOOM_RATE = 12.0f;   // levels per second while a zoom key is held
constexpr float ZOOM_LAG = 12.0f;
constexpr float FOLLOW_LAG = 128.0f; // divided by the scale
constexpr float FREE_LAG = 12.0f;

// The followed ship, if it exists.
const world::smooth::LocalPlayer* followed(const world::smooth::SmoothWorld& smooth) {
    if (!smooth.follow) return nullptr;
    auto it = smooth.local_players.find(*smooth.follow);
    return it == smooth.local_players.end() ? nullptr : &it->second;
}
}  // namespace

// World units across the window's shorter side: zoom 0 gives 4, zoom 10 gives 20, zoom 20 gives
// 100.
float zoom_scale(float z) { return 4.0f * std::pow(25.0f, z / 20.0f); }

void Camera::set_view(float s) {
    const float w = window_size.x;
    const float h = window_size.y;
    // A 1600x900 window at s = 20 sees 35.6 by 20; a window with no size keeps the previous view
    // size.
    if (w > 0.0f && h > 0.0f) view_size = w > h ? Vec2{s * w / h, s} : Vec2{s, s * h / w};
    const Vec2 lo = centre - view_size / 2.0f;
    const Vec2 hi = centre + view_size / 2.0f;
    const float l = lo.x, b = lo.y, r = hi.x, t = hi.y;
    matrix = {2.0f / (r - l), 0.0f, 0.0f, 0.0f,
              0.0f, 2.0f / (t - b), 0.0f, 0.0f,
              0.0f, 0.0f, -1.0f, 0.0f,
              -(r + l) / (r - l), -(t + b) / (t - b), 0.0f, 1.0f};
}

Vec2 Camera::update(const world::smooth::SmoothWorld& smooth, MatchInput& input, float dt, float until_next_tick) {
    const float s_old = zoom_scale(zoom);
    Vec2 drag;
    if (input.dragging) {
        // Screen y grows downward, hence the swapped y. Moving the anchor to the cursor makes each
        // frame apply only its own motion.
        drag = {input.drag_anchor.x - input.cursor.x, input.cursor.y - input.drag_anchor.y};
        input.drag_anchor = input.cursor;
    }

    Vec2 p;
    Vec2 v;
    const bool following = followed(smooth) != nullptr;
    if (const auto* ship = followed(smooth)) {
        p = ship->displayed_pos(-until_next_tick - dt);
        v = ship->displayed_vel();
        target_pos = p;
        target_vel = v;
    } else {
        if (input.dragging && window_size.x > 0.0f && window_size.y > 0.0f) {
            target_pos += drag / window_size * view_size;
        }
        // At zoom 10 the free target moves at 60 units per second.
        v = FREE_DIRECTIONS[input.movement_index()] * (s_old * FREE_SPEED);
        target_pos += v * dt;
        target_vel = v;
        p = target_pos;
    }

    const float dz = (static_cast<float>(zoom_out_held) - static_cast<float>(zoom_in_held)) * dt * ZOOM_RATE;
    zoom_target = std::clamp(zoom_target + dz, 0.0f, 20.0f);
    // Each frame keeps exp(-12 dt) of the gap, about 0.82 at 60 frames per second.
    zoom = zoom_target - std::exp(-ZOOM_LAG * dt) * (zoom_target - zoom);
    const float s = zoom_scale(zoom);

    // Following lags less when zoomed in: at zoom 10, k = 128 / 20 = 6.4.
    const float k = following ? FOLLOW_LAG / s : FREE_LAG;
    // Rescales about p, so p keeps its screen point through a zoom change.
    const Vec2 c1 = p - (p - centre) * (s / s_old);
    // Exact solution over dt of the centre chasing a target moving at constant v with rate k, so
    // the result does not depend on frame rate. At steady speed it trails the target by v/k.
    centre = p + v * (dt - 1.0f / k) + std::exp(-k * dt) * (v / k + c1 - p);
    const Vec2 moved = centre - c1;
    set_view(s);
    return moved;
}

void Camera::reset(const world::smooth::SmoothWorld& smooth, Vec2 window) {
    if (const auto* ship = followed(smooth)) {
        centre = target_pos = ship->displayed_pos(0.0f);
        target_vel = ship->displayed_vel();
    } else {
        centre = target_pos = target_vel = Vec2{};
    }
    zoom_target = zoom = 10.0f;
    window_size = window;
    jumped = true;
    set_view(zoom_scale(zoom));
}

void Camera::retarget(Vec2 p) {
    // Shifts the centre with the target, keeping the current lag.
    centre += p - target_pos;
    target_pos = p;
    target_vel = {};
    jumped = true;
}

Vec2 Camera::world_to_window_fraction(Vec2 p) const {
    return {(p.x - centre.x) / view_size.x + 0.5f, 0.5f - (p.y - centre.y) / view_size.y};
}

Vec2 Camera::screen_to_world(Vec2 c) const {
    return centre + Vec2{(c.x / window_size.x - 0.5f) * view_size.x, (0.5f - c.y / window_size.y) * view_size.y};
}

void aim_own_ship(const Camera& camera, world::smooth::SmoothWorld& smooth, MatchInput& input, float until_next_tick) {
    // Does nothing for a spectator. Otherwise it aims from the ship's displayed position toward
    // the cursor and writes the heading and input state into the smoothed ship as well.
    auto it = smooth.local_players.find(smooth.player_id);
    if (it == smooth.local_players.end()) return;
    const Vec2 w = camera.screen_to_world(input.cursor);
    const Vec2 q = it->second.displayed_pos(-until_next_tick);
    input.dir = aim_heading(q, w);
    it->second.ship.dir = input.dir;
    it->second.ship.input_state = input.input_state();
}

}  // namespace skarvelons::client::match::view
