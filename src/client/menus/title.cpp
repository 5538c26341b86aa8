/*
 * Draws the title menu through the shared menu helper. It shows a large header above four buttons
 * of the same size, grouped together. Play, Settings and About each set the pass's choice to push
 * their state. Exit leaves the choice alone and sets the common leave flag instead.
 */
#include "client/menus/title.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"

namespace skarvelons::client::menus::title {

shell::StateChange Title::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    return menu(ctx, frame, "title", [&](shell::StateChange& choice) {
        ImGui::BeginGroup();
        gui::style::HeaderBuilder{.text = "Skarvelons",
                             .size = 60.0f,
                             .colour = gui::style::screen_title.colour,
                             .space_before = true,
                             .space_after = true}
            .add();
        constexpr float size = 36.0f;
        // When more than one button reports a click in a pass, the last one checked decides the
        // choice.
        if (gui::style::button("Play", true, size)) choice = shell::StateChange::push(shell::state_id::play_selection);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (gui::style::button("Settings", true, size)) choice = shell::StateChange::push(shell::state_id::settings);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (gui::style::button("About", true, size)) choice = shell::StateChange::push(shell::state_id::about);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        // Exit returns no state change of its own; the leave flag in common_ carries it.
        if (gui::style::button("Exit", true, size)) common_.leave = true;
        ImGui::EndGroup();
        // Leaves empty space below the group, so the buttons sit above the bottom edge.
        ImGui::Dummy(ImVec2(0.0f, 60.0f));
    });
}

}  // namespace skarvelons::client::menus::title
