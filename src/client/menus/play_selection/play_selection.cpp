/*
 * Draws the play menu, whose buttons either push one of the server-choice states or start a
 * singleplayer game from the settings. The menu body only records choices inside the lambda handed
 * to menu; after menu returns, a singleplayer click is turned into a client and pushed as the
 * playing state.
 */
#include "client/menus/play_selection/play_selection.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"
#include "client/menus/play_selection/common.hpp"
#include "net/client/client.hpp"

namespace skarvelons::client::menus::play_selection {

shell::StateChange PlaySelection::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    bool singleplayer = false;
    auto choice = menu(ctx, frame, "play-selection", [&](shell::StateChange& push) {
        // The mutable borrow lives only inside this lambda, so it has ended before the read borrow
        // below is taken.
        auto settings = ctx.settings->borrow_mut();
        gui::style::heading("Play", gui::style::screen_title, true, false);
        gui::style::heading("Multiplayer", gui::style::section, true, false);
        gui::style::heading("Join", gui::style::subsection, true, true);
        if (gui::style::button("Online", true, 24.0f)) push = shell::StateChange::push(shell::state_id::online);
        gui::style::vertical_space(4.0f);
        if (gui::style::button("Local", true, 24.0f)) push = shell::StateChange::push(shell::state_id::local);
        gui::style::vertical_space(4.0f);
        if (gui::style::button("Enter Address", true, 24.0f))
            push = shell::StateChange::push(shell::state_id::enter_address);
        gui::style::heading("Create", gui::style::subsection, true, false);
        gui::style::vertical_space(4.0f);
        gui::style::label("Create a server playable on the local network.");
        gui::style::vertical_space(8.0f);
        // Two buttons read "Local": the ids tell them apart.
        ImGui::PushID("create");
        if (gui::style::button("Local", true, 24.0f)) push = shell::StateChange::push(shell::state_id::create_local);
        ImGui::PopID();
        gui::style::heading("Singleplayer", gui::style::section, true, true);
        // Toggling the checkbox flags the settings as changed; the same flag decides the label of
        // the button below.
        if (gui::style::checkbox("Join as Spectator", settings->gui.spectate)) settings->changed = true;
        gui::style::vertical_space(15.0f);
        if (gui::style::button(settings->gui.spectate ? "Spectate" : "Play", true, 24.0f)) singleplayer = true;
        gui::style::vertical_space(45.0f);
        if (gui::style::button("Back", true, 24.0f)) common_.leave = true;
        gui::style::vertical_space(60.0f);
    });
    // The singleplayer click is acted on only when the menu itself chose to stay, so a push chosen
    // in the same pass wins.
    if (choice.kind != shell::StateChange::Kind::Stay || !singleplayer) return choice;

    wire::PlayRequest request = [&] {
        auto settings = ctx.settings->borrow();
        return common::play_request(*settings, "", settings->gui.spectate);
    }();
    auto joined = net::client::Client::singleplayer(std::move(request), false);
    // The new client goes to the playing state as its payload.
    return shell::StateChange::push(shell::state_id::playing, shell::Payload::of(std::move(joined)));
}

}  // namespace skarvelons::client::menus::play_selection
