#pragma once
// What every menu screen does as a state: it takes no payload, becomes
// active with its first pass laid out twice, redraws on demand, leaves on
// GuiLeave, and runs one menu pass per frame.

#include <functional>
#include <string_view>

#include "game/state.hpp"
#include "gui/gui.hpp"

namespace skarvelons::gui {

class MenuState : public game::GameState {
public:
    void enable(game::GameContext& ctx) override;
    void push(game::GameContext& ctx, game::Payload payload) override;
    void disable(game::GameContext& ctx) override;
    void event(game::GameContext& ctx, const platform::LoopEvent& event) override;
    void action(game::GameContext& ctx, game::ActionEvent action) override;

protected:
    // One menu pass with the page; `contents` may set `choice`. Leaving
    // wins over the choice.
    game::StateChange menu(game::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
                           const std::function<void(game::StateChange& choice)>& contents);

    MenuCommon common_;
};

// The page of a screen that this build does not have: its title, a line
// saying so, and a way back.
class Unavailable final : public MenuState {
public:
    explicit Unavailable(std::string title) : title_(std::move(title)) {}
    game::StateChange loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;

private:
    std::string title_;
};

inline constexpr std::string_view unavailable_text = "This screen is not available in this build.";

}  // namespace skarvelons::gui
