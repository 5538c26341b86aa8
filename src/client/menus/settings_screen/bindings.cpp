/*
 * Supports the key bindings editor: fixed sections of actions, the text of an action's bound
 * inputs, turning a window event into an input to capture, and applying a bind or unbind once an
 * input is captured.
 */
#include "client/menus/settings_screen/bindings.hpp"

#include <cstdio>
#include <cstdlib>

#include "client/platform/keys.hpp"

namespace skarvelons::client::menus::settings_screen {

using settings::Action;
using settings::Input;

std::vector<Section> binding_sections() {
    using A = Action;
    return {
        {"UI",
         {A::GuiLeave, A::PlayingLeave, A::ToggleFullscreen, A::ChatOpen, A::GlobalChatOpen, A::CommandOpen,
          A::ToggleHud}},
        {"Player", {A::MoveLeft, A::MoveRight, A::MoveDown, A::MoveUp, A::Shoot, A::DropFlag}},
        {"Camera Zoom", {A::ZoomIn, A::ZoomOut, A::ZoomReset}},
        {"Spectator Mode", {A::Drag, A::FollowPlayer, A::PrevPlayer, A::NextPlayer}},
        {"Debug", {A::PrintPos}},
    };
}

// An action with no entry gives the empty string; the separator goes only between inputs, so
// inputs shown as A and B with ", " give "A, B".
std::string add_input_list(const settings::Bindings& bindings, Action action, std::string_view separator) {
    std::string out;
    auto it = bindings.find(action);
    if (it == bindings.end()) return out;
    bool first = true;
    for (const Input& input : it->second) {
        if (!first) out += separator;
        out += settings::display_text(input);
        first = false;
    }
    return out;
}

std::optional<Input> captured_input(const platform::WindowEvent& event) {
    using K = platform::WindowEvent::Kind;
    namespace mb = settings::mouse_button;
    if (event.kind == K::MouseInput) {
        // Only presses count; an Other button keeps its own number in the input.
        if (!event.pressed) return std::nullopt;
        switch (event.button) {
        case platform::MouseButton::Left: return Input::mouse(mb::Left{});
        case platform::MouseButton::Right: return Input::mouse(mb::Right{});
        case platform::MouseButton::Middle: return Input::mouse(mb::Middle{});
        case platform::MouseButton::Back: return Input::mouse(mb::Back{});
        case platform::MouseButton::Forward: return Input::mouse(mb::Forward{});
        case platform::MouseButton::Other: return Input::mouse(mb::Other{event.other_button});
        }
        // Reached only for a button value outside the listed cases.
        return std::nullopt;
    }
    if (event.kind == K::KeyboardInput) {
        // Releases, auto-repeats and keys without a scancode give nothing, and scancodes with no
        // key code are dropped next.
        if (!event.pressed || event.repeat || !event.scancode) return std::nullopt;
        auto code = platform::key_code_from_scancode(*event.scancode);
        if (!code) return std::nullopt;
        return Input::key(*code);
    }
    return std::nullopt;
}

void apply_pending_binding(settings::ActionManager& manager, const std::optional<Input>& input,
                           PendingBinding pending) {
    // A missing input aborts the program instead of returning, after printing the reason.
    if (!input) {
        std::fprintf(stderr, "a binding change without a captured input\n");
        std::abort();
    }
    // The op picks between binding and unbinding the same input to the pending action.
    if (pending.op == PendingBinding::Op::Bind) {
        manager.bind(*input, pending.action);
    } else {
        manager.unbind(*input, pending.action);
    }
}

}  // namespace skarvelons::client::menus::settings_screen
