/*
 * Draws the enter-address screen each frame. Host, game id and the spectate flag are edited
 * straight in the borrowed settings, marking them changed. The port comes from the port edit and
 * is copied into the settings only when it parses and differs. The Play button connects through
 * the common starter with these values.
 */
#include "client/menus/play_selection/enter_address.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"

namespace skarvelons::client::menus::play_selection::enter_address {

namespace {

void field_heading(const char* text) {
    auto h = gui::style::HeaderBuilder::of(text, gui::style::subsection);
    h.space_before = true;
    h.space_after = true;
    std::move(h).add();
}

}  // namespace

bool PsEnterAddress::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    common::run_menu(common_, ctx, frame, "ps-enter-address", [&] {
        auto settings = ctx.settings->borrow_mut();
        auto& gui = settings->gui;
        gui::style::heading("Enter Address", gui::style::screen_title, true, false);
        field_heading("Host");
        if (gui::style::text_field("##host", gui.host)) settings->changed = true;
        field_heading("Game ID");
        if (gui::style::text_field("##game_id", gui.game_id)) settings->changed = true;
        field_heading("Port");
        port_edit_.add();
        ImGui::Dummy(ImVec2(0.0f, 30.0f));
        if (gui::style::checkbox("Join as Spectator", gui.spectate)) settings->changed = true;
        ImGui::Dummy(ImVec2(0.0f, 15.0f));

        const auto starter = common_.starter();
        // Joining needs a starter and a port text that parses; text that does not parse leaves the
        // stored port as it was.
        const bool enabled = starter.has_value() && port_edit_.value.has_value();
        if (enabled && gui.port != *port_edit_.value) {
            gui.port = *port_edit_.value;
            settings->changed = true;
        }
        // enabled is checked again, so a click never starts a connection while the button is
        // disabled.
        if (gui::style::button(gui.spectate ? "Spectate" : "Play", enabled, 24.0f) && enabled) {
            // Host and game id go out exactly as typed.
            auto request = common::play_request(*settings, gui.game_id, gui.spectate);
            starter->connect(ctx.executor, ctx.endpoints.get(), gui.host, gui.port, std::move(request));
        }
        common_.finish_update(std::nullopt);
    });
    return false;
}

}  // namespace skarvelons::client::menus::play_selection::enter_address
