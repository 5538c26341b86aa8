#pragma once
// The 21 bindable actions: what a key or mouse button asks for, whatever
// key it is. Their order is the order of the bindings map, of the settings
// file's entries and of the actions reported for one input.

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "utils/fields.hpp"

namespace skarvelons::client::settings {

enum class Action : std::uint8_t {
    GuiLeave,
    PlayingLeave,
    ToggleFullscreen,
    ChatOpen,
    GlobalChatOpen,
    CommandOpen,
    ToggleHud,
    MoveLeft,
    MoveRight,
    MoveDown,
    MoveUp,
    Shoot,
    DropFlag,
    ZoomIn,
    ZoomOut,
    ZoomReset,
    Drag,
    FollowPlayer,
    PrevPlayer,
    NextPlayer,
    PrintPos,
};

inline constexpr std::size_t ACTION_COUNT = 21;

inline constexpr std::array<Action, ACTION_COUNT> ALL_ACTIONS = [] {
    std::array<Action, ACTION_COUNT> out{};
    for (std::size_t i = 0; i < ACTION_COUNT; ++i) out[i] = static_cast<Action>(i);
    return out;
}();

// The name the settings file holds ("GuiLeave").
std::string_view action_name(Action action);
// What the settings screen shows ("GUI Leave").
std::string_view action_label(Action action);

}  // namespace skarvelons::client::settings

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::client::settings::Action> {
    static constexpr std::string_view type_name = "Action";
    static constexpr std::array<std::string_view, 21> names{
        "GuiLeave",  "PlayingLeave", "ToggleFullscreen", "ChatOpen",   "GlobalChatOpen", "CommandOpen",
        "ToggleHud", "MoveLeft",     "MoveRight",        "MoveDown",   "MoveUp",         "Shoot",
        "DropFlag",  "ZoomIn",       "ZoomOut",          "ZoomReset",  "Drag",           "FollowPlayer",
        "PrevPlayer", "NextPlayer",  "PrintPos",
    };
};
