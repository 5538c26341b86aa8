#pragma once
// The key bindings editor's model: the sections the actions are listed in,
// the text of an action's inputs, turning window events into the captured
// input, and the binding change a pass leaves to be applied after it.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "game/config/action_manager.hpp"
#include "platform/event_loop.hpp"

namespace skarvelons::gui::settings {

struct Section {
    std::string_view name;
    std::vector<game::config::Action> actions;
};

// "UI", "Player", "Camera Zoom", "Spectator Mode", "Debug": every action in
// exactly one, ascending within each.
std::vector<Section> binding_sections();

// The display texts of the inputs bound to `action` in the bindings' order,
// joined by `separator`; empty when none are bound.
std::string add_input_list(const game::config::Bindings& bindings, game::config::Action action,
                           std::string_view separator);

// What a capture takes from a window event: a pressed mouse button, or a
// pressed (not repeated) key that has a name in the settings. Nothing for
// anything else (releases, repeats, unknown keys, other events).
std::optional<game::config::Input> captured_input(const platform::WindowEvent& event);

struct PendingBinding {
    enum class Op : unsigned char { Bind, Unbind };
    game::config::Action action{};
    Op op = Op::Bind;
};

// Binds or unbinds the captured input. Without a captured input there is
// nothing to change (the buttons that ask for it need one): that is a bug,
// and it aborts.
void apply_pending_binding(game::config::ActionManager& manager, const std::optional<game::config::Input>& input,
                           PendingBinding pending);

}  // namespace skarvelons::gui::settings
