/*
 * Gives each Action two strings: its settings-file name, taken from the field description's name
 * table, and its on-screen label, taken from a label array indexed by the action's numeric value.
 */
#include "client/settings/action.hpp"

namespace skarvelons::client::settings {
namespace {

// The labels follow enum order, so index 0 is GuiLeave and index 20 is PrintPos.
constexpr std::array<std::string_view, ACTION_COUNT> labels{
    "GUI Leave",     "Playing Leave",     "Fullscreen",    "Open Team Chat", "Open Global Chat",
    "Open Command Input", "Toggle HUD",   "Left",          "Right",          "Down",
    "Up",            "Shoot",             "Drop Flag",     "Zoom In",        "Zoom Out",
    "Reset Zoom",    "Drag",              "Follow Player", "Previous Player", "Next Player",
    "Print Position",
};

}  // namespace

std::string_view action_name(Action action) { return utils::fields::enum_name(action); }

std::string_view action_label(Action action) {
    const auto i = static_cast<std::size_t>(action);
    // A value outside the enum, such as one cast from a stray byte, gets "?" instead of an
    // out-of-range read.
    return i < labels.size() ? labels[i] : std::string_view{"?"};
}

}  // namespace skarvelons::client::settings
