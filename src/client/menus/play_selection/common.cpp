/*
 * Implements the shared frame of the server-choice screens. A screen gets a ConnectionStarter from
 * Common only while no join task is stored. The task then lives in `connection` until `after_pass`
 * collects its outcome through `connection_finished`. A failed outcome becomes an error window; a
 * successful one pushes the playing state with the joined match. `finish_update` draws the end of
 * each page and picks the pointer, which `after_pass` then applies. The free functions repeat
 * MenuState's behaviour on a Common, so CommonState can forward to them.
 */
#include "client/menus/play_selection/common.hpp"

#include <imgui.h>

#include "client/gui/style.hpp"
#include "log/log.hpp"
#include "net/client/multiplayer.hpp"

namespace skarvelons::client::menus::play_selection::common {

wire::PlayRequest play_request(const settings::Config& settings, std::string game_id, bool spectate) {
    wire::PlayRequest request;
    request.game_id = std::move(game_id);
    request.spectate = spectate;
    // The settings hold at most 100 bytes, as a player name does.
    if (auto name = world::player::style::PlayerName::try_new(settings.name.as_str())) request.style.name = *name;
    request.style.colour = settings.colour;
    return request;
}

std::optional<ConnectionStarter> Common::starter() {
    // A stored task means a join is already in flight, so no second starter is handed out.
    if (connection) return std::nullopt;
    return ConnectionStarter(*this);
}

std::optional<JoinOutcome> Common::connection_finished() {
    if (!connection) return std::nullopt;
    // An empty result means the task is still running and is kept. Once an outcome is taken the
    // task is dropped, so the next call returns nothing.
    auto outcome = connection->get();
    if (!outcome) return std::nullopt;
    connection.reset();
    return outcome;
}

void Common::finish_update(std::optional<CursorIcon> screen_cursor) {
    ImGui::Dummy(ImVec2(0.0f, 45.0f));
    if (gui::style::button("Back", true, 24.0f)) back = true;

    if (error) {
        const ImGuiIO& io = ImGui::GetIO();
        // The 0.5/0.5 pivot centres the window on the display, and it is placed again on every
        // frame.
        ImGui::SetNextWindowPos(ImVec2(io.DisplaySize.x * 0.5f, io.DisplaySize.y * 0.5f), ImGuiCond_Always,
                                ImVec2(0.5f, 0.5f));
        bool open = true;
        if (ImGui::Begin("Error", &open,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoMove |
                             ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings)) {
            // Long texts wrap at most at the window's own width limit.
            ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
            ImGui::TextUnformatted(error->c_str());
            ImGui::PopTextWrapPos();
        }
        ImGui::End();
        // Closing the window through its close button clears the error, so the window does not
        // come back.
        if (!open) error.reset();
    }

    // While a join runs, the Wait pointer overrides whatever the screen asked for.
    cursor = connection ? std::optional(CursorIcon::Wait) : screen_cursor;
}

void Common::set_error(std::string text) {
    log::warn(TARGET, "{}", text);
    error = std::move(text);
}

void ConnectionStarter::connect(const asio::any_io_executor& executor,
                                std::expected<net::quic::Endpoint, std::string> endpoint, std::string host,
                                std::uint16_t port, wire::PlayRequest request) const {
    // The trailing false turns sanity checks off, as the header states.
    auto job = net::client::multiplayer(std::move(endpoint), std::move(host), port, std::move(request), false);
    start(JoinTask::run(executor, std::move(job)));
}

void ConnectionStarter::start(JoinTask task) const { common_->connection = std::move(task); }

void enable(Common& common, shell::GameContext& ctx) {
    common.menu.leave = false;
    common.menu.touch(gui::Clock::now());
    if (ctx.gui) ctx.gui->discard_next_pass = true;
}

void disable(Common& common, shell::GameContext& ctx) {
    // The join in progress, the error, the back request and the pointer choice are all cleared, so
    // the screen starts fresh when it is shown again.
    common.connection.reset();
    common.error.reset();
    common.back = false;
    common.cursor.reset();
    // The next screen may not set the pointer: no waiting pointer is left over.
    if (ctx.window) ctx.window->set_cursor(platform::CursorIcon::Default);
}

void event(Common& common, shell::GameContext& ctx, const platform::LoopEvent& e) {
    if (ctx.gui && ctx.window) menu_event(*ctx.gui, *ctx.window, common.menu, e, gui::Clock::now());
}

void action(Common& common, shell::ActionEvent a) {
    if (a.kind == shell::ActionEvent::Kind::Pressed && a.action == settings::Action::GuiLeave)
        common.menu.leave = true;
}

void run_menu(Common& common, shell::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
              const std::function<void()>& contents) {
    if (ctx.gui->run_menu(common.menu, frame, page_id, contents)) common.menu.leave = true;
}

shell::StateChange after_pass(Common& common, shell::GameContext& ctx, bool busy) {
    if (ctx.window) apply_cursor(*ctx.window, common.cursor);
    // Touching the activity time keeps the menu redrawing while work runs, so a finished task is
    // noticed without input.
    if (busy || common.connection) common.menu.touch(gui::Clock::now());
    // Back pops the state even while an error window is open, unlike the leave key.
    if (common.back) return shell::StateChange::pop();
    if (common.menu.leave) {
        common.menu.leave = false;
        // The key closes the error window before it leaves the screen.
        if (common.error) {
            common.error.reset();
            return shell::StateChange::stay();
        }
        return shell::StateChange::pop();
    }
    auto finished = common.connection_finished();
    if (!finished) return shell::StateChange::stay();
    // A failed join stays on the page. The error text is prefixed with CONNECTION_FAILED, so an
    // error "x" is shown as "failed starting multiplayer: x".
    if (!*finished) {
        common.set_error(std::string(CONNECTION_FAILED) + finished->error());
        return shell::StateChange::stay();
    }
    // The joined match moves into the payload of the pushed playing state.
    return shell::StateChange::push(shell::state_id::playing, shell::Payload::of(std::move(**finished)));
}

void apply_cursor(platform::Window& window, std::optional<CursorIcon> cursor) {
    if (cursor) {
        // Wait maps to the platform's Wait shape and Progress maps to Progress.
        window.set_cursor(*cursor == CursorIcon::Wait ? platform::CursorIcon::Wait : platform::CursorIcon::Progress);
        return;
    }
    // The GUI's own choice (links ask for the hand, text fields for the beam).
    switch (ImGui::GetCurrentContext() ? ImGui::GetMouseCursor() : ImGuiMouseCursor_Arrow) {
    // ImGui's hand is shown as the platform's Grab shape.
    case ImGuiMouseCursor_Hand: window.set_cursor(platform::CursorIcon::Grab); break;
    case ImGuiMouseCursor_TextInput: window.set_cursor(platform::CursorIcon::Text); break;
    default: window.set_cursor(platform::CursorIcon::Default); break;
    }
}

}  // namespace skarvelons::client::menus::play_selection::common
