/*
 * Draws the play selection menu through the shared menu helper and turns the choice into a state
 * change. The closure redraws the buttons each frame: the join and create buttons set the pushed
 * state directly, Back sets the common leave flag, and Play or Spectate only raises a local flag.
 * Once the menu has returned, a singleplayer request is built from the settings, a singleplayer
 * client is started here, and the playing state is pushed with that client as its payload.
 */
#include "gui/play_selection/play_selection.hpp"

#include <imgui.h>

#include "gui/play_selection/common.hpp"
#include "gui/style.hpp"
#include "net/client/client.hpp"

namespace skarvelons::gui::play_selection {

game::StateChange PlaySelection::loop_iter(game::GameContext& ctx, const platform::Frame& frame) {
    // Set inside the closure and read only after menu returns, so the game starts after the
    // closure's mutable settings borrow has ended.
    bool singleplayer = false;
    auto choice = menu(ctx, frame, "play-selection", [&](game::StateChange& push) {
        auto settings = ctx.settings->borrow_mut();
        style::heading("Play", style::screen_title, true, false);
        style::heading("Multiplayer", style::section, true, false);
        style::heading("Join", style::subsection, true, true);
        if (style::button("Online", true, 24.0f)) push = game::StateChange::push(game::state_id::online);
        style::vertical_space(4.0f);
        if (style::button("Local", true, 24.0f)) push = game::StateChange::push(game::state_id::local);
        style::vertical_space(4.0f);
        if (style::button("Enter Address", true, 24.0f))
            push = game::StateChange::push(game::state_id::enter_address);
        style::heading("Create", style::subsection, true, false);
        style::vertical_space(4.0f);
        style::running_text_row({{"Create a server playable on the local network.", ""}});
        style::vertical_space(8.0f);
        // Two buttons read "Local": the ids tell them apart.
        ImGui::PushID("create");
        if (style::button("Local", true, 24.0f)) push = game::StateChange::push(game::state_id::create_local);
        ImGui::PopID();
        style::heading("Singleplayer", style::section, true, true);
        // The checkbox edits the setting in place, and the changed flag marks the settings as
        // modified.
        if (ImGui::Checkbox("Join as Spectator", &settings->gui.spectate)) settings->changed = true;
        style::vertical_space(15.0f);
        // The label follows the spectate flag, and the request below reads the same flag.
        if (style::button(settings->gui.spectate ? "Spectate" : "Play", true, 24.0f)) singleplayer = true;
        style::vertical_space(45.0f);
        if (style::button("Back", true, 24.0f)) common_.leave = true;
        style::vertical_space(60.0f);
    });
    // Any change the menu reports wins over the flag; only a Stay with the flag set goes on to
    // start a game.
    if (choice.kind != game::StateChange::Kind::Stay || !singleplayer) return choice;

    // The shared borrow lives only inside this lambda, so it is released before the client is
    // created.
    net::PlayRequest request = [&] {
        auto settings = ctx.settings->borrow();
        return common::play_request(*settings, "", settings->gui.spectate);
    }();
    auto joined = net::client::Client::singleplayer(std::move(request), false);
    return game::StateChange::push(game::state_id::playing, game::Payload::of(std::move(joined)));
}

}  // namespace skarvelons::gui::play_selection
