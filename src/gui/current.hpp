#pragma once
// What the style helpers reach through the current ImGui context: the fonts
// and the integration (for links to open). Set by `Gui` in ImGui's user data.

#include "gui/fonts.hpp"
#include "ombrivex/ombrivex.hpp"

namespace skarvelons::gui {

struct Current {
    Fonts* fonts = nullptr;
    ombrivex::Ombrivex* ombrivex = nullptr;
};

// The current context's; null fields when no GUI is current.
Current current();

}  // namespace skarvelons::gui
