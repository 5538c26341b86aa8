#pragma once
// The client window and its OpenGL context. `Window` is the SDL window;
// `GlDisplay` is the current context on it, through which frames are begun and
// presented and GL facts are read. Both stay on the main thread.

#include <cstdint>
#include <expected>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "client/platform/drawable_size.hpp"
#include "client/platform/event_loop.hpp"

struct SDL_Window;

namespace skarvelons::client::platform {

enum class Fullscreen : std::uint8_t { None, Borderless, Exclusive };

// The pointer's look. SDL2 has no hand cursors that open and close: the
// open hand is its pointing hand, the closed one its four-way move arrow.
// Wait is the busy pointer, Progress the arrow with it, Text the I-beam.
enum class CursorIcon : std::uint8_t { Default, Crosshair, Grab, Grabbing, Wait, Progress, Text };

class Window {
public:
    Window(Window&&) noexcept;
    Window& operator=(Window&&) noexcept;
    ~Window();

    // Physical pixels of the drawable area (`drawable_size`).
    std::pair<std::uint32_t, std::uint32_t> inner_size() const;
    // Physical pixels per window coordinate: 1.0 on X11; on Wayland the
    // drawable-to-window ratio.
    double scale_factor() const;
    // Asks the loop for a redraw event in its next iteration.
    void request_redraw();
    Fullscreen fullscreen() const;
    // Borderless puts the window on its current monitor.
    void set_fullscreen(Fullscreen mode);
    void set_cursor(CursorIcon icon);
    // Whether typed text is reported as TextInput events. On by default;
    // turning it on only once a text line opens keeps the key press that
    // opened the line from typing its own letter into it.
    void set_text_input(bool on);
    bool text_input() const;
    // Called before every buffer swap; nothing to do under SDL.
    void pre_present_notify() {}

    // For the GUI's window input state and the context; never null.
    SDL_Window* native() const { return window_; }

private:
    friend struct GraphicsBuilder;
    Window(std::shared_ptr<Shared> shared, SDL_Window* window) : shared_(std::move(shared)), window_(window) {}
    std::shared_ptr<Shared> shared_;
    SDL_Window* window_ = nullptr;
};

// A frame being drawn into the window's default framebuffer.
struct Frame {
    std::uint32_t width = 0, height = 0;
};

class GlDisplay {
public:
    GlDisplay(GlDisplay&&) noexcept;
    GlDisplay& operator=(GlDisplay&&) noexcept;
    ~GlDisplay();

    // The drawable's current size in pixels.
    std::pair<std::uint32_t, std::uint32_t> framebuffer_size() const;
    // Binds the default framebuffer with a viewport of the whole frame.
    Frame begin_frame(std::uint32_t width, std::uint32_t height);
    Frame begin_frame();
    // Presents the frame with a buffer swap.
    std::expected<void, std::string> finish_frame(Frame frame);
    // The window surface follows the window under SDL; kept for the callers'
    // order of operations.
    void resize(std::uint32_t width, std::uint32_t height);

    // "4.5 (Core Profile) Mesa 22.3.6" and the like.
    const std::string& version() const { return version_; }
    const std::string& renderer() const { return renderer_; }
    // The shading-language versions the context accepts: "140", "300 es"...
    const std::vector<std::string>& glsl_versions() const { return glsl_versions_; }
    std::uint32_t max_texture_size() const { return max_texture_size_; }
    int samples() const { return samples_; }
    bool egl() const { return egl_; }

    // RGBA bytes of the back buffer's rectangle, rows from the top down.
    std::vector<std::uint8_t> read_pixels(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                          std::uint32_t height) const;

private:
    friend struct GraphicsBuilder;
    GlDisplay() = default;
    std::shared_ptr<Shared> shared_;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::string version_, renderer_;
    std::vector<std::string> glsl_versions_;
    std::uint32_t max_texture_size_ = 0;
    int samples_ = 0;
    bool egl_ = false;
};

struct Graphics {
    Window window;
    GlDisplay display;
};

// Creates the window "Skarvelons" of 1280 by 720 physical pixels with an
// OpenGL context current on it: 8-bit RGBA, 24-bit depth, a stencil buffer,
// double-buffered, OpenGL 3.3 core where the platform has it; the highest
// sample count that works (16, 8, 4, 2, none in turn); GLX first and EGL when
// GLX fails on X11.
std::expected<Graphics, std::string> create_window_and_context(const EventLoop& loop);

// The shading-language versions implied by a GL_SHADING_LANGUAGE_VERSION
// text, for contexts that cannot list them: "4.50 ..." gives every desktop
// version from 1.10 up to it, "OpenGL ES GLSL ES 3.20" the ES versions up to
// it ("100", "300 es", ...).
std::vector<std::string> glsl_versions_from_text(const std::string& text);

}  // namespace skarvelons::client::platform
