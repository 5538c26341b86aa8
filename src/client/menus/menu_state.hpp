#pragma once
// What every menu screen does as a state: it takes no payload, becomes
// active with its first pass laid out twice, redraws on demand, leaves on
// GuiLeave, and runs one menu pass per frame.

#include <functional>
#include <string_view>

#include "client/gui/gui.hpp"
#include "client/shell/state.hpp"

namespace skarvelons::client::menus {

class MenuState : public shell::GameState {
public:
    void enable(shell::GameContext& ctx) override;
    void push(shell::GameContext& ctx, shell::Payload payload) override;
    void disable(shell::GameContext& ctx) override;
    void event(shell::GameContext& ctx, const platform::LoopEvent& event) override;
    void action(shell::GameContext& ctx, shell::ActionEvent action) override;

protected:
    // One menu pass with the page; `contents` may set `choice`. Leaving
    // wins over the choice.
    shell::StateChange menu(shell::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
                           const std::function<void(shell::StateChange& choice)>& contents);

    gui::MenuCommon common_;
};

// The page of a screen that this build does not have: its title, a line
// saying so, and a way back.
class Unavailable final : public MenuState {
public:
    explicit Unavailable(std::string title) : title_(std::move(title)) {}
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

private:
    std::string title_;
};

inline constexpr std::string_view unavailable_text = "This screen is not available in this build.";

}  // namespace skarvelons::client::menus
