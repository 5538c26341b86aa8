/*
 * Runs the online screen. A Search click starts one task against the host and port in the
 * online-discovery settings. After each pass, take_search_result checks that task: it keeps the
 * flattened list with its arrival time and asked host, or shows the failure. While a task exists
 * the button is disabled, the wait cursor shows and loop_iter returns true.
 */
#include "client/menus/play_selection/online.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"
#include "net/discovery/request/request.hpp"

namespace skarvelons::client::menus::play_selection::online {

void PsOnline::start_search(shell::GameContext& ctx) {
    auto endpoint = ctx.endpoints.get();
    // The settings are borrowed only inside the lambda, so the borrow ends before the job is
    // built.
    auto [host, port] = [&] {
        auto settings = ctx.settings->borrow();
        return std::pair(settings->online_discovery.host, settings->online_discovery.port);
    }();
    // Any earlier task is dropped before the new one is created.
    search_.reset();
    auto job = net::discovery::online_job(std::move(endpoint), std::move(host), port);
    search_.emplace(SearchTask::run(ctx.executor, std::move(job)));
}

void PsOnline::take_search_result() {
    if (!search_) return;
    // Nothing yet means the task is still running; it stays and is checked again next frame.
    auto outcome = search_->get();
    if (!outcome) return;
    search_.reset();
    // A failed search keeps the previous list on screen and sets an error carrying the
    // SEARCH_FAILED prefix, which a later successful search uses to clear it.
    if (!*outcome) {
        common_.set_error(std::string(SEARCH_FAILED) + outcome->error());
        return;
    }
    auto& [host, message] = **outcome;
    servers_ = Servers{discovery::flatten(message), discovery::Clock::now(), std::move(host)};
    // The list is there now: an earlier search's failure no longer holds. A
    // failed join stays shown.
    if (common_.error && common_.error->starts_with(SEARCH_FAILED)) common_.error.reset();
}

bool PsOnline::loop_iter(shell::GameContext& ctx, const platform::Frame& frame) {
    bool search_clicked = false;
    common::run_menu(common_, ctx, frame, "ps-online", [&] {
        auto settings = ctx.settings->borrow_mut();
        gui::style::heading("Online Servers", gui::style::screen_title, true, true);
        if (gui::style::button("Search", !search_, 24.0f)) search_clicked = true;
        ImGui::Dummy(ImVec2(0.0f, 30.0f));
        if (gui::style::checkbox("Join as Spectator", settings->gui.spectate)) settings->changed = true;
        ImGui::Dummy(ImVec2(0.0f, 30.0f));
        if (servers_) {
            const auto endpoint = ctx.endpoints.get();
            const auto starter = common_.starter();
            for (const auto& [source, server] : servers_->list) {
                discovery::add_entry(ctx.executor, endpoint, *settings, starter, server,
                                     discovery::host_text(source, servers_->host), servers_->found_at);
            }
        }
        common_.finish_update(search_ ? std::optional(common::CursorIcon::Wait) : std::nullopt);
        ImGui::Dummy(ImVec2(0.0f, 60.0f));
    });
    // Outside the pass, which may be laid out twice.
    if (search_clicked && !search_) start_search(ctx);
    take_search_result();
    return search_.has_value();
}

}  // namespace skarvelons::client::menus::play_selection::online
