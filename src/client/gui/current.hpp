#pragma once
// What the style helpers reach through the current ImGui context: the fonts
// and the integration (for links to open). Set by `Gui` in ImGui's user data.

#include "client/gui/backend/sdl_platform.hpp"
#include "client/gui/fonts.hpp"

namespace skarvelons::client::gui {

struct Current {
    Fonts* fonts = nullptr;
    gui::backend::SdlPlatform* backend = nullptr;
};

// The current context's; null fields when no GUI is current.
Current current();

}  // namespace skarvelons::client::gui
