/*
 * Supplies the shared behaviour of menu screens. `enable` clears the leave request, records
 * activity and asks for a double-laid first pass. Events feed the menu input handling, and a
 * GuiLeave press requests leaving. `menu` runs one GUI pass and turns a leave into a Pop that
 * overrides the page's own choice. Payloads and disabling are ignored.
 */
#include "gui/menu_state.hpp"

#include <imgui.h>

#include "gui/style.hpp"

namespace skarvelons::gui {

void MenuState::enable(game::GameContext& ctx) {
    // Clearing this matters because the object is reused: without it, a screen left earlier would
    // pop again as soon as it reappeared.
    common_.leave = false;
    common_.touch(Clock::now());
    if (ctx.gui) ctx.gui->discard_next_pass = true;
}

void MenuState::push(game::GameContext&, game::Payload) {}

void MenuState::disable(game::GameContext&) {}

void MenuState::event(game::GameContext& ctx, const platform::LoopEvent& event) {
    // Without a GUI or window, as in state tests without a display, events are ignored.
    if (ctx.gui && ctx.window) menu_event(*ctx.gui, *ctx.window, common_, event, Clock::now());
}

void MenuState::action(game::GameContext&, game::ActionEvent action) {
    // Only a press sets the request. Releases and focus loss leave it unchanged.
    if (action.kind == game::ActionEvent::Kind::Pressed && action.action == game::config::Action::GuiLeave)
        common_.leave = true;
}

game::StateChange MenuState::menu(game::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
                                  const std::function<void(game::StateChange& choice)>& contents) {
    game::StateChange choice;
    const bool leave = ctx.gui->run_menu(common_, frame, page_id, [&] {
        // Of a pass laid out twice, the click may come in either layout.
        contents(choice);
    });
    // A leave discards any Push the page set in the same pass.
    if (leave) return game::StateChange::pop();
    return choice;
}

game::StateChange Unavailable::loop_iter(game::GameContext& ctx, const platform::Frame& frame) {
    return menu(ctx, frame, "unavailable", [&](game::StateChange&) {
        style::heading(title_, style::screen_title, true, true);
        style::running_text_row({{std::string(unavailable_text), ""}}, 20.0f);
        ImGui::Dummy(ImVec2(0.0f, 45.0f));
        // Back sets the same flag as a GuiLeave press.
        if (style::button("Back", true, 24.0f)) common_.leave = true;
    });
}

}  // namespace skarvelons::gui
