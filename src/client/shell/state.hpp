#pragma once
// The client's screens as states: the interface every screen implements, the
// identifiers and results that cross it, and the shared context each of its
// operations receives. States never call each other; once per drawn frame
// the top state says whether it stays, puts another state on top of itself
// (with an optional payload) or leaves.

#include <asio/any_io_executor.hpp>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <typeinfo>

#include "client/gui/gui.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "client/render/player_gfx/player_gfx.hpp"
#include "client/settings/action.hpp"
#include "client/settings/config.hpp"
#include "client/shell/cell.hpp"
#include "client/shell/endpoint_container.hpp"
#include "client/shell/final_tasks.hpp"

namespace skarvelons::client::shell {

// Names a state and the slot of its one object.
using StateId = std::uint8_t;
namespace state_id {
inline constexpr StateId title = 0;
inline constexpr StateId play_selection = 1;
inline constexpr StateId online = 2;
inline constexpr StateId local = 3;
inline constexpr StateId enter_address = 4;
inline constexpr StateId create_local = 5;
inline constexpr StateId playing = 6;
inline constexpr StateId settings = 7;
inline constexpr StateId about = 8;
}  // namespace state_id
inline constexpr std::size_t state_count = 9;

// "title", "about"... for log lines (from the screen table, client/screens.cpp).
std::string_view state_name(StateId id);

// An owned object whose type only its receiver knows; any other receiver
// drops it.
class Payload {
public:
    Payload() = default;
    template <class T>
    static Payload of(T value) {
        Payload p;
        p.holder_ = std::make_unique<Holder<T>>(std::move(value));
        return p;
    }

    bool empty() const { return !holder_; }
    // The object when it is a T (the payload is then empty), else nothing
    // (the payload keeps it).
    template <class T>
    std::optional<T> take() {
        auto* holder = dynamic_cast<Holder<T>*>(holder_.get());
        if (!holder) return std::nullopt;
        std::optional<T> out(std::move(holder->value));
        holder_.reset();
        return out;
    }

private:
    struct Base {
        virtual ~Base() = default;
    };
    template <class T>
    struct Holder final : Base {
        explicit Holder(T v) : value(std::move(v)) {}
        T value;
    };
    std::unique_ptr<Base> holder_;
};

struct StateChange {
    enum class Kind : std::uint8_t { Stay, Push, Pop };
    Kind kind = Kind::Stay;
    StateId id = 0;   // Push
    Payload payload;  // Push; may be empty
    // Pop: why the state ended, when not by the player's choice. Popping the
    // last state so ends the client with this error (a match started from
    // the command line); a state beneath carries on and the text is dropped.
    std::optional<std::string> error;

    static StateChange stay() { return {}; }
    static StateChange pop() { return StateChange{Kind::Pop, 0, {}, {}}; }
    static StateChange pop_with_error(std::string why) { return StateChange{Kind::Pop, 0, {}, std::move(why)}; }
    static StateChange push(StateId id, Payload payload = {}) {
        return StateChange{Kind::Push, id, std::move(payload), {}};
    }
};

struct ActionEvent {
    enum class Kind : std::uint8_t { Released, Pressed, FocusLost };
    Kind kind = Kind::Pressed;
    settings::Action action{};  // not FocusLost

    friend bool operator==(const ActionEvent&, const ActionEvent&) = default;
};

using SettingsCell = Cell<settings::Config>;

// What every state operation receives. The window, the GL display and the
// GUI exist for the whole loop; they are optional only so that the shut-down
// can drop them in its order (GUI, display, window) and so that tests of the
// state machinery can run without a display.
struct GameContext {
    std::optional<platform::Window> window;
    std::optional<platform::GlDisplay> display;
    std::optional<gui::Gui> gui;
    FinalTasks final_tasks;
    std::filesystem::path data_root;
    std::shared_ptr<SettingsCell> settings;
    EndpointContainer endpoints;
    // The runtime's workers, for background jobs of the screens.
    asio::any_io_executor executor;
    // The ship graphics of the match and the settings preview, built on
    // first use; GL objects, dropped with the GUI before the display.
    render::player_gfx::PlayerGfxCache player_gfx;
};

class GameState {
public:
    virtual ~GameState() = default;
    // Became the top of the stack (after `push` when it was pushed).
    virtual void enable(GameContext& ctx) = 0;
    // Was pushed (or is the first state), with its payload; not when a pop
    // uncovers it.
    virtual void push(GameContext& ctx, Payload payload) = 0;
    // Stops being the top: covered, popped, or the client shuts down.
    virtual void disable(GameContext& ctx) = 0;
    // Every loop event while on top.
    virtual void event(GameContext& ctx, const platform::LoopEvent& event) = 0;
    // A bound input changed. The shell holds the settings exclusively while
    // this runs: it must not borrow them.
    virtual void action(GameContext& ctx, ActionEvent action) = 0;
    // One frame, drawn into `frame`.
    virtual StateChange loop_iter(GameContext& ctx, const platform::Frame& frame) = 0;
};

}  // namespace skarvelons::client::shell
