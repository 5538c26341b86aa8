#pragma once
// Names floating over the world (ships and power-ups), and where a world
// point lands on the screen in GUI points and in clip space.

#include <string>
#include <string_view>

#include "world/colour.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::hud::world_label {

using world::Vec2;

// Longer names are cut to this many characters and "…".
inline constexpr std::size_t MAX_CHARS = 20;

// The shown form of a name: control characters (line feeds among them)
// dropped, at most 20 characters, then "…" when more follow. Bytes that are
// not UTF-8 show as U+FFFD.
std::string process(std::string_view text);
// Only the control characters dropped (and bytes that are not UTF-8
// replaced): chat sender names.
std::string without_controls(std::string_view text);

struct WorldLabel {
    std::string text;
    Vec2 anchor;  // GUI points from the window's top-left corner, y down
    world::colour::Colour colour;
};

// The camera's world-to-screen rule for one frame.
struct Placement {
    Vec2 centre;
    Vec2 view_size;    // world units shown across and up
    Vec2 screen_size;  // GUI points

    // (0, 0) at the top-left corner of the window, (1, 1) bottom-right.
    Vec2 fraction(Vec2 p) const {
        return Vec2{(p.x - centre.x) / view_size.x + 0.5f, 0.5f - (p.y - centre.y) / view_size.y};
    }
    // A label's anchor: 18 points above the point.
    Vec2 anchor(Vec2 p) const {
        const Vec2 f = fraction(p);
        return Vec2{f.x * screen_size.x, f.y * screen_size.y - 18.0f};
    }
    Vec2 clip(Vec2 p) const {
        const Vec2 f = fraction(p);
        return Vec2{2.0f * f.x - 1.0f, 1.0f - 2.0f * f.y};
    }
};

}  // namespace skarvelons::client::match::view::hud::world_label
