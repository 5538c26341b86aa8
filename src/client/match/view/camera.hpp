#pragma once
// The match camera: follows a ship or floats freely (movement keys, mouse
// drag), smooths its centre towards the tracked point with an exact
// exponential lag, zooms on a logarithmic scale, and gives the world-to-clip
// matrix of the frame.

#include <array>

#include "client/match/input.hpp"
#include "world/smooth/smooth.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view {

using world::Vec2;

// World units across the shorter window side at zoom level z (0..20).
float zoom_scale(float z);

struct Camera {
    std::array<float, 16> matrix{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};  // column-major
    Vec2 centre;
    Vec2 target_pos;
    Vec2 target_vel;
    Vec2 view_size;
    Vec2 window_size;
    float zoom_target = 10.0f;
    float zoom = 10.0f;
    bool zoom_in_held = false;
    bool zoom_out_held = false;
    bool jumped = false;

    // One frame of `dt` seconds, `until_next_tick` seconds before the next
    // tick: returns the centre's movement apart from the zoom rescaling. A
    // followed id without a ship counts as not followed.
    Vec2 update(const world::smooth::SmoothWorld& smooth, MatchInput& input, float dt, float until_next_tick);
    // A new match: centred on the followed ship or the origin, zoom 10.
    void reset(const world::smooth::SmoothWorld& smooth, Vec2 window);
    // The followed ship changed: jump by the change of tracked point.
    void retarget(Vec2 p);

    Vec2 world_to_window_fraction(Vec2 p) const;
    Vec2 screen_to_world(Vec2 pixel) const;

    // View size and matrix from the scale and window (keeps the last view
    // size while the window has no area).
    void set_view(float scale);
};

// Writes the heading towards the cursor into `input.dir` and gives the own
// ship that heading and the held input state, for drawing this frame.
void aim_own_ship(const Camera& camera, world::smooth::SmoothWorld& smooth, MatchInput& input, float until_next_tick);

}  // namespace skarvelons::client::match::view
