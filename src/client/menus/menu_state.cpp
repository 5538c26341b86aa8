/*
 * Holds the behaviour every menu state shares. Enabling clears the leave flag, records activity
 * and asks the GUI to discard its next pass. Loop events and GuiLeave presses update the
 * MenuCommon, which `menu` then hands to the GUI's run_menu. A leave result from run_menu becomes
 * a pop. `Unavailable` is the plainest page built on this: a title, a fixed line and Back.
 */
#include "client/menus/menu_state.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"

namespace skarvelons::client::menus {

void MenuState::enable(shell::GameContext& ctx) {
    common_.leave = false;
    // Marking activity now makes the fresh screen count as active from the moment it is shown.
    common_.touch(gui::Clock::now());
    // The GUI is asked to throw away the first pass after enabling; without a GUI there is nothing
    // to set.
    if (ctx.gui) ctx.gui->discard_next_pass = true;
}

void MenuState::push(shell::GameContext&, shell::Payload) {}

void MenuState::disable(shell::GameContext&) {}

void MenuState::event(shell::GameContext& ctx, const platform::LoopEvent& event) {
    if (ctx.gui && ctx.window) menu_event(*ctx.gui, *ctx.window, common_, event, gui::Clock::now());
}

void MenuState::action(shell::GameContext&, shell::ActionEvent action) {
    if (action.kind == shell::ActionEvent::Kind::Pressed && action.action == settings::Action::GuiLeave)
        common_.leave = true;
}

shell::StateChange MenuState::menu(shell::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
                                  const std::function<void(shell::StateChange& choice)>& contents) {
    // The choice stays the default StateChange unless the page's contents set it during the pass.
    shell::StateChange choice;
    const bool leave = ctx.gui->run_menu(common_, frame, page_id, [&] {
        // Of a pass laid out twice, the click may come in either layout.
        contents(choice);
    });
    // A leave request overrides any choice the contents made in the same pass.
    if (leave) return shell::StateChange::pop();
    return choice;
}

shell::StateChange Unavailable::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    return menu(ctx, frame, "unavailable", [&](shell::StateChange&) {
        gui::style::heading(title_, gui::style::screen_title, true, true);
        gui::style::running_text_row({{std::string(unavailable_text), ""}}, 20.0f);
        ImGui::Dummy(ImVec2(0.0f, 45.0f));
        if (gui::style::button("Back", true, 24.0f)) common_.leave = true;
    });
}

}  // namespace skarvelons::client::menus
