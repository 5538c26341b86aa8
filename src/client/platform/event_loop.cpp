#include "client/platform/event_loop.hpp"

#include <SDL.h>

#include <cstdlib>
#include <cstring>
#include <tuple>
#include <vector>

#include "client/platform/drawable_size.hpp"
#include "client/platform/shared.hpp"
#include "log/log.hpp"

namespace skarvelons::client::platform {

namespace {

constexpr std::string_view log_target = "skarvelons::platform";

static_assert(scancode_escape == SDL_SCANCODE_ESCAPE);
static_assert(scancode_return == SDL_SCANCODE_RETURN);
static_assert(scancode_backspace == SDL_SCANCODE_BACKSPACE);
static_assert(scancode_keypad_enter == SDL_SCANCODE_KP_ENTER);

bool non_empty(const char* v) { return v != nullptr && *v != '\0'; }

RawEvent raw_of(const SDL_Event& e) {
    static_assert(sizeof(SDL_Event) <= sizeof(RawEvent::bytes));
    RawEvent raw;
    std::memcpy(raw.bytes.data(), &e, sizeof e);
    return raw;
}

MouseButton button_of(std::uint8_t b, std::uint16_t& other) {
    switch (b) {
    case SDL_BUTTON_LEFT: return MouseButton::Left;
    case SDL_BUTTON_RIGHT: return MouseButton::Right;
    case SDL_BUTTON_MIDDLE: return MouseButton::Middle;
    case SDL_BUTTON_X1: return MouseButton::Back;
    case SDL_BUTTON_X2: return MouseButton::Forward;
    default: other = b; return MouseButton::Other;
    }
}

// The window event of an SDL event, or nothing for events of no window
// (SDL_QUIT: the close request of the window comes as its own event).
std::optional<WindowEvent> translate(const SDL_Event& e) {
    WindowEvent w;
    using K = WindowEvent::Kind;
    switch (e.type) {
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_SIZE_CHANGED: {
            // The drawable size, in physical pixels.
            SDL_Window* window = SDL_GetWindowFromID(e.window.windowID);
            w.kind = K::Resized;
            if (window) {
                std::tie(w.width, w.height) = drawable_size(window);
            } else {
                w.width = static_cast<std::uint32_t>(std::max(e.window.data1, 0));
                w.height = static_cast<std::uint32_t>(std::max(e.window.data2, 0));
            }
            break;
        }
        case SDL_WINDOWEVENT_CLOSE: w.kind = K::CloseRequested; break;
        case SDL_WINDOWEVENT_FOCUS_GAINED: w.kind = K::Focused; w.focused = true; break;
        case SDL_WINDOWEVENT_FOCUS_LOST: w.kind = K::Focused; w.focused = false; break;
        case SDL_WINDOWEVENT_LEAVE: w.kind = K::CursorLeft; break;
        default: w.kind = K::Other; break;
        }
        break;
    case SDL_KEYDOWN:
    case SDL_KEYUP:
        w.kind = K::KeyboardInput;
        if (e.key.keysym.scancode != SDL_SCANCODE_UNKNOWN) w.scancode = static_cast<std::uint32_t>(e.key.keysym.scancode);
        w.pressed = e.type == SDL_KEYDOWN;
        w.repeat = e.key.repeat != 0;
        break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
        w.kind = K::MouseInput;
        w.pressed = e.type == SDL_MOUSEBUTTONDOWN;
        w.button = button_of(e.button.button, w.other_button);
        break;
    case SDL_MOUSEMOTION: {
        // Window coordinates to physical pixels of the drawable.
        w.kind = K::CursorMoved;
        double scale = 1.0;
        if (SDL_Window* window = SDL_GetWindowFromID(e.motion.windowID)) {
            int ww = 0, wh = 0, dw = 0, dh = 0;
            SDL_GetWindowSize(window, &ww, &wh);
            SDL_GL_GetDrawableSize(window, &dw, &dh);
            if (ww > 0 && dw > 0) scale = static_cast<double>(dw) / ww;
        }
        w.x = static_cast<float>(e.motion.x * scale);
        w.y = static_cast<float>(e.motion.y * scale);
        break;
    }
    case SDL_MOUSEWHEEL: {
        w.kind = K::MouseWheel;
        // SDL counts wheel notches; touchpads give fractions of them.
        const float flip = e.wheel.direction == SDL_MOUSEWHEEL_FLIPPED ? -1.0f : 1.0f;
        w.wheel_x = e.wheel.preciseX * flip;
        w.wheel_y = e.wheel.preciseY * flip;
        w.wheel_lines = true;
        break;
    }
    case SDL_TEXTINPUT:
        w.kind = K::TextInput;
        w.text.assign(e.text.text, ::strnlen(e.text.text, sizeof e.text.text));
        break;
    case SDL_QUIT: return std::nullopt;
    default:
        if (e.type >= SDL_USEREVENT) return std::nullopt;
        w.kind = K::Other;
        break;
    }
    w.raw = raw_of(e);
    return w;
}

LoopEvent notice(LoopEvent::Kind kind) {
    LoopEvent e;
    e.kind = kind;
    return e;
}

// Presses and releases of keys and mouse buttons, and wheel steps: what a
// person (or a test driving the window) did. Modifier keys are left out, so
// that a typed capital counts as one key whatever produced it.
bool is_input(const WindowEvent& w) {
    using K = WindowEvent::Kind;
    if (w.kind == K::MouseInput || w.kind == K::MouseWheel) return true;
    if (w.kind != K::KeyboardInput || w.repeat) return false;
    return !w.scancode || *w.scancode < SDL_SCANCODE_LCTRL || *w.scancode > SDL_SCANCODE_RGUI;
}

// Said at debug level, so that whoever drives the window knows what the
// screen shows: the first frame drawn after new input or after a sleep, and
// each time the loop goes to sleep with nothing due (no redraw asked for, no
// event waiting) when something was drawn or handled since it last slept.
class Progress {
public:
    void input() { ++inputs_; }
    void drawn() {
        ++frames_;
        if (inputs_ == inputs_drawn_ && !slept_) return;
        inputs_drawn_ = inputs_;
        slept_ = false;
        log::debug(log_target, "frame {} drawn with {} inputs handled", frames_, inputs_);
    }
    void idle() {
        if (frames_ == idle_frames_ && inputs_ == idle_inputs_) return;
        idle_frames_ = frames_;
        idle_inputs_ = inputs_;
        slept_ = true;
        log::debug(log_target, "idle after frame {} with {} inputs handled", frames_, inputs_);
    }

private:
    static constexpr std::uint64_t none = ~std::uint64_t{0};
    std::uint64_t frames_ = 0, inputs_ = 0;
    std::uint64_t inputs_drawn_ = none;
    std::uint64_t idle_frames_ = none, idle_inputs_ = none;
    bool slept_ = false;
};

}  // namespace

Shared::~Shared() {
    for (SDL_Cursor* c : cursors)
        if (c) SDL_FreeCursor(c);
    SDL_Quit();
}

std::optional<std::string> video_driver_hint(const char* user_driver, const char* wayland_display,
                                             const char* wayland_socket) {
    if (non_empty(user_driver)) return std::nullopt;
    // SDL2 prefers X11 even where Wayland runs: ask for Wayland first.
    if (non_empty(wayland_display) || non_empty(wayland_socket)) return std::string("wayland,x11");
    // Never SDL's own fallbacks (offscreen, dummy): a client whose display
    // cannot be reached would run on, invisible.
    return std::string("x11");
}

bool any_display_variable(const char* wayland_display, const char* wayland_socket, const char* display) {
    return non_empty(wayland_display) || non_empty(wayland_socket) || non_empty(display);
}

bool LoopProxy::send_wake_up() const {
    if (!state_) return false;
    std::lock_guard lock(state_->mutex);
    if (!state_->alive) return false;
    SDL_Event e{};
    e.type = state_->event_type;
    return SDL_PushEvent(&e) == 1;
}

EventLoop::EventLoop(std::shared_ptr<Shared> shared, std::shared_ptr<LoopProxy::State> proxy)
    : shared_(std::move(shared)), proxy_(std::move(proxy)) {}
EventLoop::EventLoop(EventLoop&&) noexcept = default;
EventLoop& EventLoop::operator=(EventLoop&&) noexcept = default;
EventLoop::~EventLoop() {
    if (proxy_) {
        std::lock_guard lock(proxy_->mutex);
        proxy_->alive = false;
    }
}

std::expected<EventLoop, std::string> EventLoop::try_new() {
    const char* wayland_display = std::getenv("WAYLAND_DISPLAY");
    const char* wayland_socket = std::getenv("WAYLAND_SOCKET");
    const char* display = std::getenv("DISPLAY");
    if (!any_display_variable(wayland_display, wayland_socket, display))
        return std::unexpected(std::string(
            "cannot open a window: no display server: none of WAYLAND_DISPLAY, WAYLAND_SOCKET and DISPLAY is set"));

    // Ctrl+C is counted by the client itself, not turned into a quit event.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (auto hint = video_driver_hint(std::getenv("SDL_VIDEODRIVER"), wayland_display, wayland_socket))
        SDL_SetHint(SDL_HINT_VIDEODRIVER, hint->c_str());
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0)
        return std::unexpected("cannot open a window: " + std::string(SDL_GetError()));
    auto shared = std::make_shared<Shared>();
    shared->wake_event = SDL_RegisterEvents(1);
    if (shared->wake_event == static_cast<std::uint32_t>(-1))
        return std::unexpected("cannot register the wake-up event: " + std::string(SDL_GetError()));
    auto proxy = std::make_shared<LoopProxy::State>();
    proxy->event_type = shared->wake_event;
    log::debug(log_target, "video driver = {}", SDL_GetCurrentVideoDriver());
    return EventLoop(std::move(shared), std::move(proxy));
}

LoopProxy EventLoop::proxy() const {
    LoopProxy p;
    p.state_ = proxy_;
    return p;
}

std::string EventLoop::driver() const {
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "";
}

std::expected<void, std::string> EventLoop::run(EventLoop loop, const Handler& handler) {
    Shared& shared = *loop.shared_;
    ActiveLoop active;
    std::vector<SDL_Event> batch;
    bool first = true;
    Progress progress;
    // The window is shown before the loop starts: draw it once.
    shared.redraw_requested = true;

    auto deliver = [&](const LoopEvent& e) { handler(e, active); };

    while (true) {
        batch.clear();
        SDL_Event e;
        if (!first && !shared.redraw_requested) {
            // Pumping sends what was drawn to the display and takes in what
            // arrived meanwhile: only with nothing queued is the loop idle.
            SDL_PumpEvents();
            if (SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) == 0) progress.idle();
            if (SDL_WaitEvent(&e) == 0) return std::unexpected("event loop: " + std::string(SDL_GetError()));
            batch.push_back(e);
        }
        while (SDL_PollEvent(&e) == 1) batch.push_back(e);

        LoopEvent ne;
        ne.kind = LoopEvent::Kind::NewEvents;
        ne.cause = first ? LoopEvent::StartCause::Init
                         : (batch.empty() ? LoopEvent::StartCause::Poll : LoopEvent::StartCause::WaitCancelled);
        deliver(ne);
        if (first) deliver(notice(LoopEvent::Kind::Resumed));

        for (const SDL_Event& ev : batch) {
            if (ev.type == shared.wake_event) {
                deliver(notice(LoopEvent::Kind::User));
                continue;
            }
            if (ev.type == SDL_WINDOWEVENT &&
                (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SHOWN))
                shared.redraw_requested = true;
            auto w = translate(ev);
            if (!w) continue;
            if (is_input(*w)) progress.input();
            LoopEvent le;
            le.kind = LoopEvent::Kind::Window;
            le.window = std::move(*w);
            deliver(le);
        }
        if (shared.redraw_requested) {
            shared.redraw_requested = false;
            LoopEvent le;
            le.kind = LoopEvent::Kind::Window;
            le.window.kind = WindowEvent::Kind::RedrawRequested;
            deliver(le);
            progress.drawn();
        }
        deliver(notice(LoopEvent::Kind::AboutToWait));
        if (active.exiting()) {
            deliver(notice(LoopEvent::Kind::LoopExiting));
            break;
        }
        first = false;
    }
    {
        std::lock_guard lock(loop.proxy_->mutex);
        loop.proxy_->alive = false;
    }
    return {};
}

}  // namespace skarvelons::client::platform
