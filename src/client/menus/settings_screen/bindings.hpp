#pragma once
// The key bindings editor's model: the sections the actions are listed in,
// the text of an action's inputs, turning window events into the captured
// input, and the binding change a pass leaves to be applied after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/platform/event_loop.hpp"
#include "client/settings/action_manager.hpp"

namespace skarvelons::client::menus::settings_screen {

struct Section {
    std::string_view name;
    std::vector<settings::Action> actions;
};

// "UI", "Player", "Camera Zoom", "Spectator Mode", "Debug": every action in
// exactly one, ascending within each.
std::vector<Section> binding_sections();

// The display texts of the inputs bound to `action` in the bindings' order,
// joined by `separator`; empty when none are bound.
std::string add_input_list(const settings::Bindings& bindings, settings::Action action,
                           std::string_view separator);

// What a capture takes from a window event: a pressed mouse button, or a
// pressed (not repeated) key that has a name in the settings. Nothing for
// anything else (releases, repeats, unknown keys, other events).
std::optional<settings::Input> captured_input(const platform::WindowEvent& event);

struct PendingBinding {
    enum class Op : unsigned char { Bind, Unbind };
    settings::Action action{};
    Op op = Op::Bind;
};

// Binds or unbinds the captured input. Without a captured input there is
// nothing to change (the buttons that ask for it need one): that is a bug,
// and it aborts.
void apply_pending_binding(settings::ActionManager& manager, const std::optional<settings::Input>& input,
                           PendingBinding pending);

}  // namespace skarvelons::client::menus::settings_screen
