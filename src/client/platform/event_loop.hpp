#pragma once
// The window system's event loop, as the client sees it: one loop on the main
// thread that sleeps until something happens and hands every event to one
// handler, a thread-safe proxy that wakes it, and the loop notices the
// handler relies on (new iteration, resumed, about to wait, loop exiting),
// which SDL2 does not have and this loop synthesises.
//
// Nothing here exposes SDL: events are our own records; the library's event
// travels along opaquely for the GUI's input state.
//
// At debug level the loop says when it draws the first frame after new input
// (or after a sleep) and when it goes to sleep with nothing due, with the
// frames drawn and the inputs (key and button presses and releases, wheel
// steps) handled: what whoever drives the window needs to know that the
// screen shows all it was asked.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace skarvelons::client::platform {

struct Shared;

// The library's own event, kept for the GUI input state (SDL_Event fits).
struct RawEvent {
    alignas(8) std::array<std::byte, 64> bytes{};
};

// Physical key codes are SDL scancodes; the few the shell itself names:
inline constexpr std::uint32_t scancode_escape = 41;
inline constexpr std::uint32_t scancode_return = 40;
inline constexpr std::uint32_t scancode_backspace = 42;
inline constexpr std::uint32_t scancode_keypad_enter = 88;

enum class MouseButton : std::uint8_t { Left, Right, Middle, Back, Forward, Other };

struct WindowEvent {
    enum class Kind : std::uint8_t {
        Resized,
        CloseRequested,
        Focused,
        KeyboardInput,
        MouseInput,
        RedrawRequested,
        ScaleFactorChanged,
        CursorMoved,
        CursorLeft,
        MouseWheel,
        TextInput,
        Other,
    };
    Kind kind = Kind::Other;
    // Resized: the new inner size in physical pixels.
    std::uint32_t width = 0, height = 0;
    // Focused: gained (true) or lost (false).
    bool focused = false;
    // KeyboardInput: the physical key (SDL scancode), absent when unidentified;
    // `key_code_from_scancode` (client/platform/keys.hpp) names it as the settings do.
    std::optional<std::uint32_t> scancode;
    // KeyboardInput, MouseInput.
    bool pressed = false;
    bool repeat = false;
    MouseButton button = MouseButton::Other;
    std::uint16_t other_button = 0;
    // CursorMoved: the pointer in physical pixels of the drawable.
    float x = 0.0f, y = 0.0f;
    // MouseWheel: the scroll amount, positive y away from the user, in lines
    // of text (`wheel_lines`) or else in pixels.
    float wheel_x = 0.0f, wheel_y = 0.0f;
    bool wheel_lines = true;
    // TextInput: what the key press typed, UTF-8. Text input is only
    // reported while it is on (`Window::set_text_input`).
    std::string text;
    // What the library delivered; absent for synthesised events.
    std::optional<RawEvent> raw;
};

struct LoopEvent {
    enum class Kind : std::uint8_t { NewEvents, Window, User, Resumed, AboutToWait, LoopExiting };
    enum class StartCause : std::uint8_t { Init, WaitCancelled, Poll };
    Kind kind = Kind::AboutToWait;
    StartCause cause = StartCause::Init;  // NewEvents only
    WindowEvent window;                   // Window only
};

// Posts wake-up events from any thread. Refused once the loop has ended.
class LoopProxy {
public:
    // False when the loop is gone or the event could not be queued.
    bool send_wake_up() const;

private:
    friend class EventLoop;
    struct State {
        std::mutex mutex;
        bool alive = true;
        std::uint32_t event_type = 0;
    };
    std::shared_ptr<State> state_;
};

// Handed to the handler: the running loop.
class ActiveLoop {
public:
    // The loop ends after the current iteration.
    void exit() { exit_ = true; }
    bool exiting() const { return exit_; }

private:
    bool exit_ = false;
};

class EventLoop {
public:
    // Initialises the video subsystem: Wayland first when its variables are
    // set (and the user chose no driver), else X11. Without any display
    // variable the error names them.
    static std::expected<EventLoop, std::string> try_new();

    EventLoop(EventLoop&&) noexcept;
    EventLoop& operator=(EventLoop&&) noexcept;
    ~EventLoop();

    LoopProxy proxy() const;
    // "wayland" or "x11" (the library's driver name).
    std::string driver() const;

    using Handler = std::function<void(const LoopEvent&, ActiveLoop&)>;
    // Runs until the handler asks to exit; the loop is consumed. An error is
    // the library's when waiting for events fails.
    static std::expected<void, std::string> run(EventLoop loop, const Handler& handler);

    const std::shared_ptr<Shared>& shared() const { return shared_; }

private:
    explicit EventLoop(std::shared_ptr<Shared> shared, std::shared_ptr<LoopProxy::State> proxy);
    std::shared_ptr<Shared> shared_;
    std::shared_ptr<LoopProxy::State> proxy_;
};

// Which video driver list to ask SDL for, from the display variables: a
// driver chosen by the user (SDL_VIDEODRIVER) wins (nothing to ask); Wayland
// first when WAYLAND_DISPLAY or WAYLAND_SOCKET is non-empty, else X11 alone.
std::optional<std::string> video_driver_hint(const char* user_driver, const char* wayland_display,
                                             const char* wayland_socket);
// Whether any of WAYLAND_DISPLAY, WAYLAND_SOCKET and DISPLAY is non-empty.
bool any_display_variable(const char* wayland_display, const char* wayland_socket, const char* display);

}  // namespace skarvelons::client::platform
