#pragma once
// The size a window's drawable really has. A header of its own: its source
// needs the X11 headers, which must not meet the other platform headers.

#include <cstdint>
#include <utility>

struct SDL_Window;

namespace skarvelons::client::platform {

// Physical pixels, asked of the window system of the current GL context
// when it is the window's; SDL's own figure otherwise. On X11 SDL takes the
// size it asked for as granted: without a window manager a fullscreen
// request changes SDL's figure but not the window, and leaving fullscreen
// does not put it right.
std::pair<std::uint32_t, std::uint32_t> drawable_size(SDL_Window* window);

}  // namespace skarvelons::client::platform
