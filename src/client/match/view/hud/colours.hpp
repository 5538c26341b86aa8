#pragma once
// The HUD's colour rules: a player or team colour made readable on the dark
// label and panel backgrounds, its lighter form for names, and the named
// colours of the text panel.

#include "client/gui/style.hpp"
#include "world/colour.hpp"

namespace skarvelons::client::match::view::hud::colours {

using gui::style::Rgba;

// Brightened (and, when that is not enough, mixed towards white) until its
// luminance is at least one half; bright colours stay as they are. Opaque.
Rgba readable(world::colour::Colour c);
Rgba readable(Rgba c);
// Half-way to white, opaque.
Rgba light(Rgba c);

inline constexpr Rgba white{255, 255, 255};
inline constexpr Rgba grey{223, 223, 223};
inline constexpr Rgba green{95, 255, 95};
inline constexpr Rgba light_green{175, 255, 175};
inline constexpr Rgba yellow{255, 255, 95};
inline constexpr Rgba light_yellow{255, 255, 175};
inline constexpr Rgba red{255, 95, 95};
inline constexpr Rgba light_red{255, 127, 127};
inline constexpr Rgba pale_red{255, 175, 175};
inline constexpr Rgba blue{95, 175, 255};

inline Rgba rgba(world::colour::Colour c) { return Rgba{c.r(), c.g(), c.b(), 255}; }

}  // namespace skarvelons::client::match::view::hud::colours
