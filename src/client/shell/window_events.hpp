#pragma once
// The one handler of the window loop: builds and activates the top state,
// hands it every event, resizes the surface, ends the loop on a close
// request, on Ctrl+C, when no state is left or when a state cannot be built,
// turns keys and mouse buttons into bound actions, toggles fullscreen, and
// on each redraw lets the state draw a frame, applies the change it asks for
// and presents the frame.

#include <atomic>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "client/platform/event_loop.hpp"
#include "client/settings/action_manager.hpp"
#include "client/settings/config.hpp"
#include "client/shell/state.hpp"
#include "client/shell/state_manager.hpp"

namespace skarvelons::client::shell {

// The input a window event stands for: a mouse button, or a key with a
// settings name that is not a repeat.
std::optional<settings::Input> input_of(const platform::WindowEvent& event);

// Action mapping of one window event (the manager must be enabled): a focus
// loss releases everything held and reports FocusLost; a press or release
// of an input reports each bound action, in ascending order, whose state
// changed; a press of ToggleFullscreen toggles instead of being reported.
void map_actions(settings::ActionManager& manager, const platform::WindowEvent& event,
                 const std::function<void()>& toggle_fullscreen, const std::function<void(ActionEvent)>& report);

class WindowEventHandler {
public:
    // `save` gets the settings text after a change of the stack (nothing
    // when they did not change); it must not wait.
    using Save = std::function<void(std::optional<settings::SerialisedConfig>)>;

    WindowEventHandler(GameContext& ctx, StateManager& states, const std::atomic<std::uint8_t>& ctrl_c_count,
                       Save save)
        : ctx_(ctx), states_(states), ctrl_c_count_(ctrl_c_count), save_(std::move(save)) {}

    // A state that cannot be built ends the loop; the handler then does
    // nothing more.
    void operator()(const platform::LoopEvent& event, platform::ActiveLoop& loop);
    // Why the loop was ended that way.
    const std::optional<std::string>& failure() const { return failure_; }

private:
    void draw_frame();
    void toggle_fullscreen();

    GameContext& ctx_;
    StateManager& states_;
    const std::atomic<std::uint8_t>& ctrl_c_count_;
    Save save_;
    std::optional<std::string> failure_;
};

}  // namespace skarvelons::client::shell
