/*
 * Draws the title menu through the shared menu helper. Play, Settings and About each push their
 * screen, while Exit sets the common leave flag instead of returning a change.
 */
#include "gui/title.hpp"

#include <imgui.h>

#include "gui/style.hpp"

namespace skarvelons::gui::title {

game::StateChange Title::loop_iter(game::GameContext& ctx, const platform::Frame& frame) {
    return menu(ctx, frame, "title", [&](game::StateChange& choice) {
        ImGui::BeginGroup();
        style::HeaderBuilder{.text = "Skarvelons",
                             .size = 60.0f,
                             .colour = style::screen_title.colour,
                             .space_before = true,
                             .space_after = true}
            .add();
        // All four buttons share one height, and the Dummy rows between them add fixed 4-unit
        // gaps.
        constexpr float size = 36.0f;
        if (style::button("Play", true, size)) choice = game::StateChange::push(game::state_id::play_selection);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (style::button("Settings", true, size)) choice = game::StateChange::push(game::state_id::settings);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (style::button("About", true, size)) choice = game::StateChange::push(game::state_id::about);
        ImGui::Dummy(ImVec2(0.0f, 4.0f));
        if (style::button("Exit", true, size)) common_.leave = true;
        ImGui::EndGroup();
        // Fixed blank space below the button group.
        ImGui::Dummy(ImVec2(0.0f, 60.0f));
    });
}

}  // namespace skarvelons::gui::title
