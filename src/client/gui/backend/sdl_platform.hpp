#pragma once
// ImGui on the SDL2 window: the ImGui context, the window input state (ImGui's
// SDL2 platform layer, with our own order of key and pointer changes) and
// the GL painter, with the texture changes waiting to be painted. One per
// client run; it makes its context current whenever it is used.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/gui/backend/key_taps.hpp"
#include "client/gui/backend/gl_painter.hpp"
#include "client/gui/backend/pointer_taps.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"

struct ImGuiContext;
struct ImGuiIO;
struct SDL_Cursor;

namespace skarvelons::client::gui::backend {

class SdlPlatform {
public:
    // Creates the painter, then the ImGui context and the input state for the
    // window, with the window's scale factor as native pixels per point.
    static std::expected<std::unique_ptr<SdlPlatform>, std::string> try_new(const platform::GlDisplay& display,
                                                                            platform::Window& window);
    SdlPlatform(const SdlPlatform&) = delete;
    SdlPlatform& operator=(const SdlPlatform&) = delete;
    ~SdlPlatform();

    // Feeds one window event to the input state; true when the GUI wants a
    // repaint because of it (always for the redraw request itself).
    bool on_event(const platform::WindowEvent& event);

    // One GUI pass: `begin_pass` gathers the input and starts the ImGui
    // frame with the display in points; `end_pass` keeps its output for the
    // next render, or throws it away (a pass laid out only to be redone).
    // The display is the frame the pass will be painted into when one is
    // given (its size was taken when the frame began), else the window's
    // drawable area, which on X11 costs server round trips.
    void begin_pass(const platform::Frame* frame = nullptr);
    void end_pass(bool keep);

    // Pixels per point: the window's scale factor times the zoom factor.
    float pixels_per_point() const { return native_pixels_per_point_ * zoom_; }
    float native_pixels_per_point() const { return native_pixels_per_point_; }
    float zoom_factor() const { return zoom_; }
    void set_zoom_factor(float zoom) { zoom_ = zoom > 0.0f ? zoom : 1.0f; }
    // Reads the window's scale factor; true when it changed.
    bool update_native_pixels_per_point();

    void queue_set_texture(TextureId id, ImageDelta delta) { pending_set_.emplace_back(id, std::move(delta)); }
    void queue_free_texture(TextureId id) { pending_free_.push_back(id); }
    // ImGui has no crosshair pointer: a pass that wants one (while the
    // pointer is over some area of its own) asks for it here; it is shown
    // from the end of that pass until a pass ends without asking.
    void want_crosshair() { crosshair_wanted_ = true; }
    bool crosshair_shown() const { return crosshair_shown_; }

    // Input that waits for the next pass (a second change of a button since
    // the last pass started, keys and text behind a command key): that pass
    // must come.
    bool input_waiting() const { return pointer_taps_.waiting() || key_taps_.waiting(); }

    // A link the GUI asked to open in the system's browser.
    void open_url(std::string url) { urls_.push_back(std::move(url)); }

    // Applies the pending texture changes and paints the kept pass.
    std::expected<void, std::string> render(const platform::Frame& frame);

    Painter& painter() { return painter_; }
    ImGuiContext* context() const { return context_; }
    void make_current() const;

private:
    SdlPlatform(Painter painter, SDL_Window* window);
    // Sets the keys, the modifiers and the text the pass about to start sees.
    void let_in_keys(ImGuiIO& io);

    Painter painter_;
    SDL_Window* window_;  // the window object may move; its SDL window does not
    ImGuiContext* context_ = nullptr;
    float native_pixels_per_point_ = 1.0f;
    float zoom_ = 1.0f;
    bool pass_kept_ = false;
    KeyTaps key_taps_;
    PointerTaps pointer_taps_;
    SDL_Cursor* crosshair_ = nullptr;  // made on first use
    SDL_Cursor* arrow_ = nullptr;      // for putting ImGui's arrow back
    bool crosshair_wanted_ = false;
    bool crosshair_shown_ = false;
    std::vector<std::pair<TextureId, ImageDelta>> pending_set_;
    std::vector<TextureId> pending_free_;
    std::vector<std::string> urls_;
};

}  // namespace skarvelons::client::gui::backend
