#pragma once
// The frame the four server-choice screens share: the "Back" button, the
// "Error" window, the connection being made in the background, and the
// hand-over of a finished connection to the match. `CommonState<T>` turns a
// screen implementing `CommonGs` into a client state, so the frame's rules
// are written once.

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "client/gui/gui.hpp"
#include "client/settings/config.hpp"
#include "client/shell/state.hpp"
#include "net/client/client.hpp"
#include "net/quic/endpoint.hpp"
#include "net/runtime/task.hpp"
#include "wire/klev/init/play_request.hpp"

namespace skarvelons::client::menus::play_selection::common {

inline constexpr std::string_view TARGET = "skarvelons::gui::play_selection::common";
inline constexpr std::string_view CONNECTION_FAILED = "failed starting multiplayer: ";

using JoinTask = net::runtime::task::Task<net::client::JoinedMatch>;
using JoinOutcome = std::expected<net::client::JoinedMatch, std::string>;

// Pointer shapes a screen asks for while it waits.
enum class CursorIcon : std::uint8_t { Wait, Progress };

// The play request of a menu join: the game id, the spectate flag, and the
// player's name and colour from the settings; no extension.
wire::PlayRequest play_request(const settings::Config& settings, std::string game_id, bool spectate);

class ConnectionStarter;

struct Common {
    gui::MenuCommon menu;  // last_activity, scroll offset, leave
    // From the click on a join button until its result is taken or the
    // screen is left.
    std::optional<JoinTask> connection;
    std::optional<std::string> error;
    bool back = false;
    // What the last pass asked the pointer to look like (none: the GUI's).
    std::optional<CursorIcon> cursor;

    // A starter only while no connection is being made, so every join
    // button is disabled meanwhile.
    std::optional<ConnectionStarter> starter();

    // Nothing (none running, or not done yet), or the outcome, which drops
    // the task.
    std::optional<JoinOutcome> connection_finished();

    // The end of every server-choice page: space, "Back", the error window,
    // and the pointer for this frame.
    void finish_update(std::optional<CursorIcon> screen_cursor);

    // Logs the text at warn level and shows it in the error window,
    // replacing an earlier one.
    void set_error(std::string text);
};

class ConnectionStarter {
public:
    explicit ConnectionStarter(Common& common) : common_(&common) {}

    // Joins over QUIC as a background job (sanity checks off); replaces
    // (and so aborts) an earlier connection task.
    void connect(const asio::any_io_executor& executor, std::expected<net::quic::Endpoint, std::string> endpoint,
                 std::string host, std::uint16_t port, wire::PlayRequest request) const;
    // Stores a join job made elsewhere (the hosted server's in-process join).
    void start(JoinTask task) const;

private:
    Common* common_;
};

// A server-choice screen.
class CommonGs {
public:
    virtual ~CommonGs() = default;
    virtual Common& common() = 0;
    // The whole menu pass (ending with `Common::finish_update`); true while
    // background work of the screen itself runs.
    virtual bool loop_iter(shell::GameContext& ctx, const platform::Frame& frame) = 0;
    // The screen's own clean-up when it stops being the top state.
    virtual void disable(shell::GameContext&) {}
};

// The client-state operations of every server-choice screen.
void enable(Common& common, shell::GameContext& ctx);
void disable(Common& common, shell::GameContext& ctx);
void event(Common& common, shell::GameContext& ctx, const platform::LoopEvent& event);
void action(Common& common, shell::ActionEvent action);
// After the screen's pass: keep redrawing while busy, then back, leave,
// the connection's outcome.
shell::StateChange after_pass(Common& common, shell::GameContext& ctx, bool busy);

// The screen's menu pass; a leave request stays set for `after_pass`.
void run_menu(Common& common, shell::GameContext& ctx, const platform::Frame& frame, std::string_view page_id,
              const std::function<void()>& contents);

// Shows a pointer shape for this frame; none leaves the GUI's choice.
void apply_cursor(platform::Window& window, std::optional<CursorIcon> cursor);

template <class T>
class CommonState final : public shell::GameState {
public:
    template <class... A>
    explicit CommonState(A&&... args) : screen_(std::forward<A>(args)...) {}

    T& screen() { return screen_; }

    void enable(shell::GameContext& ctx) override { common::enable(screen_.common(), ctx); }
    void push(shell::GameContext&, shell::Payload) override {}
    void disable(shell::GameContext& ctx) override {
        common::disable(screen_.common(), ctx);
        screen_.disable(ctx);
    }
    void event(shell::GameContext& ctx, const platform::LoopEvent& e) override { common::event(screen_.common(), ctx, e); }
    void action(shell::GameContext&, shell::ActionEvent a) override { common::action(screen_.common(), a); }
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override {
        const bool busy = screen_.loop_iter(ctx, frame);
        return after_pass(screen_.common(), ctx, busy);
    }

private:
    T screen_;
};

}  // namespace skarvelons::client::menus::play_selection::common
