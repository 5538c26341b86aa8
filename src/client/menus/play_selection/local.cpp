/*
 * Runs the LAN screen. Each frame it first polls the discovery client for newly answering
 * processes. It appends their servers with one shared host text per process and a common arrival
 * time, re-sorts them, then draws every entry. A Search click is acted on after the pass, and
 * loop_iter returns whether a search is still running.
 */
#include "client/menus/play_selection/local.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"

namespace skarvelons::client::menus::play_selection::local {

void PsLocal::start_search(shell::GameContext& ctx) {
    // A new search drops the old results first, even when starting it then fails.
    servers_.clear();
    auto started = client_.start(ctx.executor, options_);
    if (!started) common_.set_error(std::string(SEARCH_FAILED) + started.error());
}

void PsLocal::poll(shell::GameContext& ctx, const std::expected<net::quic::Endpoint, std::string>& endpoint) {
    auto found = client_.poll(ctx.executor, endpoint);
    if (found.empty()) return;
    const auto now = discovery::Clock::now();
    for (auto& process : found) {
        // One host string per answering process, shared by all of that process's servers.
        auto host = std::make_shared<const std::string>(net::lan_discovery::client::host_text(process.game_addr.address()));
        for (auto& server : process.servers) servers_.push_back(LocalDiscoveryServer{host, std::move(server), now});
    }
    // The whole list is re-sorted after each batch, so new servers join by player count, with
    // equal counts keeping arrival order.
    discovery::sort_by_players(servers_, [](const LocalDiscoveryServer& s) { return s.server.player_count; });
}

bool PsLocal::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    const auto endpoint = ctx.endpoints.get();
    poll(ctx, endpoint);
    bool search_clicked = false;
    common::run_menu(common_, ctx, frame, "ps-local", [&] {
        auto settings = ctx.settings->borrow_mut();
        gui::style::heading("Local Servers", gui::style::screen_title, true, true);
        if (gui::style::button("Search LAN", !client_.searching(), 24.0f)) search_clicked = true;
        ImGui::Dummy(ImVec2(0.0f, 30.0f));
        if (gui::style::checkbox("Join as Spectator", settings->gui.spectate)) settings->changed = true;
        ImGui::Dummy(ImVec2(0.0f, 30.0f));
        const auto starter = common_.starter();
        for (const auto& entry : servers_)
            discovery::add_entry(ctx.executor, endpoint, *settings, starter, entry.server, *entry.host, entry.found_at);
        std::optional<common::CursorIcon> cursor;
        // The wait cursor shows until the first server is found, and the progress cursor
        // afterwards while the search goes on.
        if (client_.searching()) cursor = servers_.empty() ? common::CursorIcon::Wait : common::CursorIcon::Progress;
        common_.finish_update(cursor);
    });
    // Acted on after the pass, and only when no search is running by then.
    if (search_clicked && !client_.searching()) start_search(ctx);
    return client_.searching();
}

}  // namespace skarvelons::client::menus::play_selection::local
