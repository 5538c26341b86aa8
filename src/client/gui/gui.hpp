#pragma once
// The client's one GUI: the integration (ImGui context, window input state,
// painter), the fonts baked for the current zoom, and the menu pass every
// menu screen runs. Main thread only.

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "client/gui/backend/sdl_platform.hpp"
#include "client/gui/fonts.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"

namespace skarvelons::client::gui {

using Clock = std::chrono::steady_clock;

// What every menu screen keeps for the menu pass.
struct MenuCommon {
    Clock::time_point last_activity{};
    // Menu passes run since the last activity.
    int passes_since_activity = 0;
    float scroll_x = 0.0f, scroll_y = 0.0f;
    bool leave = false;

    void touch(Clock::time_point now) {
        last_activity = now;
        passes_since_activity = 0;
    }
};

// Menus keep redrawing this long after their last activity,
inline constexpr std::chrono::milliseconds activity_redraw{500};
// and for at least this many passes, however long they take: a click whose
// press and release both came before one pass is seen down in that pass and
// up only in the next.
inline constexpr int activity_passes = 2;
// Whether a menu still redraws at `now` (also when the clock reads earlier
// than the last activity).
bool redraw_due(Clock::time_point now, Clock::time_point last_activity);
bool redraw_due(Clock::time_point now, const MenuCommon& common);

class Gui {
public:
    // Builds the integration, sets the zoom factor to `gui_scale`, reads the
    // two fonts from the data folder (a missing or unreadable one is an
    // error naming it) and sets the options and the style.
    static std::expected<Gui, std::string> try_new(const platform::GlDisplay& display, platform::Window& window,
                                                   const std::filesystem::path& data_root, float gui_scale);
    Gui(Gui&&) noexcept;
    Gui& operator=(Gui&&) noexcept;
    ~Gui();

    // Set when a screen becomes the top state: its next pass is laid out
    // twice and only the second is shown.
    bool discard_next_pass = false;

    bool on_event(const platform::WindowEvent& event);
    // Input the next pass is still to see.
    bool input_waiting() const;

    // One GUI pass with `contents` inside; its output waits for `render`.
    // Redone once when a discard was asked for or new font sizes were used.
    // `frame`, when given, is the frame the output will be painted into.
    void run_pass(const std::function<void()>& contents, const platform::Frame* frame = nullptr);
    // One menu pass: the central panel (#1b1b1b) with the page, the scroll
    // rule and the render. True when the screen is to be left (and `leave`
    // is cleared).
    bool run_menu(MenuCommon& common, const platform::Frame& frame, std::string_view page_id,
                  const std::function<void()>& contents);
    // Paints the pending output; painter failures end the client.
    void render(const platform::Frame& frame);

    // Whether the GUI chooses the pointer's look in its passes (the menus);
    // the match chooses its own.
    void set_cursor_control(bool gui_sets_cursor);

    float zoom_factor() const;
    void set_zoom_factor(float zoom);
    gui::backend::SdlPlatform& backend();

private:
    struct Impl;
    explicit Gui(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// A menu screen's `event`: the redraw-on-demand rule. Window events go to
// the GUI; one it reacts to (or any mouse button) other than the redraw
// request itself counts as activity and asks for a redraw; before the loop
// sleeps, a redraw is asked for while the last activity is recent or input
// waits for a pass.
void menu_event(Gui& gui, platform::Window& window, MenuCommon& common, const platform::LoopEvent& event,
                Clock::time_point now);

}  // namespace skarvelons::client::gui
