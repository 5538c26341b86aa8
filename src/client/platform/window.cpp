/*
 * Creates the SDL window and its OpenGL context and wraps them for the rest of the client.
 * GraphicsBuilder::build walks through configurations in a fixed order: GLX before EGL on X11,
 * sample counts from 16 down, and core 3.3 before the default profile. It then fills a Window and
 * a GlDisplay, which both hold the window pointer and the loop's Shared state. Window destroys the
 * SDL window and GlDisplay deletes the context, while Shared carries the redraw flag and the
 * cached cursors. Each frame runs begin_frame, then drawing, then finish_frame, which swaps the
 * buffers.
 */
#include "client/platform/window.hpp"

#include <SDL.h>
#include <dlfcn.h>
#include <epoxy/gl.h>
#include <link.h>

#include <algorithm>
#include <charconv>
#include <cstdlib>

#include "client/platform/shared.hpp"
#include "log/log.hpp"

namespace skarvelons::client::platform {

namespace {

constexpr std::string_view log_target = "skarvelons::platform";
// This is the size passed to SDL_CreateWindow. With SDL_WINDOW_ALLOW_HIGHDPI the drawable can be
// larger than this, and scale_factor reports the ratio.
constexpr int window_width = 1280;
constexpr int window_height = 720;

// glGetString returns null on error, for example when no context is current, and null becomes an
// empty string here. build treats an empty GL_VERSION as a failure.
std::string gl_string(GLenum name) {
    const GLubyte* s = glGetString(name);
    return s ? reinterpret_cast<const char*>(s) : "";
}

// Window-system attributes of every attempt; only the sample count varies.
void set_attributes(int samples, bool core) {
    // Resetting first makes each attempt start from SDL's defaults. Without it, the profile mask
    // and 3.3 version set for a core attempt would carry into the following non-core attempt at
    // the same sample count.
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 24);
    // SDL's default stencil size is 0.
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 1);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // A sample count of 0 turns the multisample buffer off. Any other count asks for one buffer
    // with that many samples.
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLEBUFFERS, samples > 0 ? 1 : 0);
    SDL_GL_SetAttribute(SDL_GL_MULTISAMPLESAMPLES, samples);
    // Non-core attempts set no profile or version, which leaves SDL to choose its default context.
    if (core) {
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
        SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    }
}

// Prefers the driver's own list, queried only on GL 4.3 or with GL_ARB_ES3_compatibility (libepoxy
// gives the version times ten, e.g. 43). It falls back to parsing the single
// GL_SHADING_LANGUAGE_VERSION string when that list is empty or unavailable.
void read_glsl_versions(std::vector<std::string>& out) {
    out.clear();
    GLint n = 0;
    if (epoxy_gl_version() >= 43 || epoxy_has_gl_extension("GL_ARB_ES3_compatibility")) {
        // If the query raises any GL error, the loop drains every pending error and zeroes the
        // count. A rejected query therefore falls through to the text parse instead of iterating
        // over an unreliable count.
        glGetIntegerv(GL_NUM_SHADING_LANGUAGE_VERSIONS, &n);
        while (glGetError() != GL_NO_ERROR) n = 0;
    }
    for (GLint i = 0; i < n; ++i) {
        const GLubyte* s = glGetStringi(GL_SHADING_LANGUAGE_VERSION, static_cast<GLuint>(i));
        // Null or empty entries are skipped, so a list made only of such entries also ends in the
        // text fallback.
        if (s && *s) out.emplace_back(reinterpret_cast<const char*>(s));
    }
    if (out.empty()) out = glsl_versions_from_text(gl_string(GL_SHADING_LANGUAGE_VERSION));
}

#if defined(__SANITIZE_ADDRESS__)
// Sanitizer builds: keep every loaded module (the GL driver, LLVM) loaded to
// the end, so that the leak report at exit can name the system libraries whose
// own allocations it finds, and the suppressions below can match them.
void pin_loaded_modules() {
    // Walks every loaded module. RTLD_NOLOAD only takes a handle to a module that is already
    // mapped, and RTLD_NODELETE keeps that module mapped after any later dlclose. Returning 0 lets
    // the walk continue.
    dl_iterate_phdr(
        [](dl_phdr_info* info, std::size_t, void*) {
            // The main program reports an empty name and is skipped.
            if (info->dlpi_name && *info->dlpi_name) dlopen(info->dlpi_name, RTLD_NOW | RTLD_NOLOAD | RTLD_NODELETE);
            return 0;
        },
        nullptr);
}
#else
void pin_loaded_modules() {}
#endif

}  // namespace

// Window and GlDisplay befriend this struct, so it alone can call their private constructors and
// fill their fields.
struct GraphicsBuilder {
    static std::expected<Graphics, std::string> build(const EventLoop& loop);
};

// For example, "4.50 NVIDIA" gives major 4, minor 50 and version 450, which yields every desktop
// entry from 450 down to 110. "OpenGL ES GLSL ES 3.20" is ES with version 320 and yields "320 es",
// "310 es", "300 es" and "100".
std::vector<std::string> glsl_versions_from_text(const std::string& text) {
    std::vector<std::string> out;
    // ES is detected by " ES" anywhere in the text or by a leading "ES". The number parsed is the
    // first run of digits, wherever it stands.
    bool es = text.find(" ES") != std::string::npos || text.rfind("ES", 0) == 0;
    auto digit = std::find_if(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
    // The list is empty if there is no digit or no '.' after the major number. A missing or
    // unparsable minor stays at 0.
    if (digit == text.end()) return out;
    int major = 0, minor = 0;
    const char* p = &*digit;
    const char* end = text.data() + text.size();
    auto r = std::from_chars(p, end, major);
    if (r.ec != std::errc() || r.ptr == end || *r.ptr != '.') return out;
    std::from_chars(r.ptr + 1, end, minor);
    // Versions are compared as major*100+minor, which matches the GLSL numbers listed below; for
    // example, 3.30 becomes 330.
    int version = major * 100 + minor;
    if (es) {
        for (int v : {320, 310, 300})
            if (version >= v) out.push_back(std::to_string(v) + " es");
        // "100" is added for every ES text that carries a number, even one below 3.00. Desktop
        // versions below 1.10 give an empty list.
        out.emplace_back("100");
    } else {
        for (int v : {460, 450, 440, 430, 420, 410, 400, 330, 150, 140, 130, 120, 110})
            if (version >= v) out.push_back(std::to_string(v));
    }
    return out;
}

// ---------------------------------------------------------------- Window

Window::Window(Window&& o) noexcept : shared_(std::move(o.shared_)), window_(std::exchange(o.window_, nullptr)) {}
// Destroys this window before taking the other one's. The source is left null, so its destructor
// does nothing, and self-assignment changes nothing.
Window& Window::operator=(Window&& o) noexcept {
    if (this != &o) {
        if (window_) SDL_DestroyWindow(window_);
        window_ = std::exchange(o.window_, nullptr);
        shared_ = std::move(o.shared_);
    }
    return *this;
}
Window::~Window() {
    if (window_) SDL_DestroyWindow(window_);
}

std::pair<std::uint32_t, std::uint32_t> Window::inner_size() const { return drawable_size(window_); }

double Window::scale_factor() const {
    // SDL2 reports no scale factor on X11; the drawable is the window there.
    // Both figures are SDL's, right or stale together.
    int w = 0, h = 0, dw = 0, dh = 0;
    SDL_GetWindowSize(window_, &w, &h);
    SDL_GL_GetDrawableSize(window_, &dw, &dh);
    // Guards against a zero or negative size before dividing. For example, a window 1280 wide with
    // a drawable 2560 wide gives 2.0.
    if (w <= 0 || dw <= 0) return 1.0;
    return static_cast<double>(dw) / static_cast<double>(w);
}

// This only sets the flag in Shared; the loop holds the same Shared object and acts on it.
void Window::request_redraw() { shared_->redraw_requested = true; }

void Window::set_cursor(CursorIcon icon) {
    // The CursorIcon value indexes both the cache and the SDL table below, so the two orders must
    // match entry for entry. at() throws for a value outside the 7 slots. Each cursor is created
    // once and kept in Shared for later calls.
    const auto index = static_cast<std::size_t>(icon);
    SDL_Cursor*& cursor = shared_->cursors.at(index);
    if (!cursor) {
        static constexpr std::array<SDL_SystemCursor, 7> system{
            SDL_SYSTEM_CURSOR_ARROW,   SDL_SYSTEM_CURSOR_CROSSHAIR, SDL_SYSTEM_CURSOR_HAND, SDL_SYSTEM_CURSOR_SIZEALL,
            SDL_SYSTEM_CURSOR_WAIT, SDL_SYSTEM_CURSOR_WAITARROW, SDL_SYSTEM_CURSOR_IBEAM};
        cursor = SDL_CreateSystemCursor(system[index]);
        // Without it the pointer keeps its look.
        if (!cursor) return;
    }
    // Skips the call when that cursor is already the one shown.
    if (SDL_GetCursor() != cursor) SDL_SetCursor(cursor);
}

void Window::set_text_input(bool on) {
    // SDL's text input switch is global and not tied to this window.
    if (on) SDL_StartTextInput();
    else SDL_StopTextInput();
}

bool Window::text_input() const { return SDL_IsTextInputActive() == SDL_TRUE; }

Fullscreen Window::fullscreen() const {
    Uint32 flags = SDL_GetWindowFlags(window_);
    // SDL's desktop flag includes the plain fullscreen bit, so it is tested first and against the
    // full mask. Testing the fullscreen bit first would report a borderless window as Exclusive.
    if ((flags & SDL_WINDOW_FULLSCREEN_DESKTOP) == SDL_WINDOW_FULLSCREEN_DESKTOP) return Fullscreen::Borderless;
    if (flags & SDL_WINDOW_FULLSCREEN) return Fullscreen::Exclusive;
    return Fullscreen::None;
}

void Window::set_fullscreen(Fullscreen mode) {
    // Every mode other than None, Exclusive included, requests desktop fullscreen. If the change
    // fails, a warning is logged and the window keeps its mode.
    Uint32 flags = mode == Fullscreen::None ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP;
    if (SDL_SetWindowFullscreen(window_, flags) != 0)
        log::warn(log_target, "cannot change fullscreen mode: {}", SDL_GetError());
}

// ---------------------------------------------------------------- GlDisplay

GlDisplay::GlDisplay(GlDisplay&& o) noexcept
    : shared_(std::move(o.shared_)),
      window_(std::exchange(o.window_, nullptr)),
      context_(std::exchange(o.context_, nullptr)),
      version_(std::move(o.version_)),
      renderer_(std::move(o.renderer_)),
      glsl_versions_(std::move(o.glsl_versions_)),
      max_texture_size_(o.max_texture_size_),
      samples_(o.samples_),
      egl_(o.egl_) {}
// Works by destroying in place and then move-constructing: the current context is deleted first.
// The source is left with a null window and context, so its destructor deletes nothing.
GlDisplay& GlDisplay::operator=(GlDisplay&& o) noexcept {
    if (this != &o) {
        this->~GlDisplay();
        new (this) GlDisplay(std::move(o));
    }
    return *this;
}
GlDisplay::~GlDisplay() {
    // Deletes only the context; the SDL window belongs to Window.
    if (context_) SDL_GL_DeleteContext(static_cast<SDL_GLContext>(context_));
}

std::pair<std::uint32_t, std::uint32_t> GlDisplay::framebuffer_size() const {
    auto [w, h] = drawable_size(window_);
    // Each side is raised to at least 1, so a 0 by 0 drawable, such as a minimized window, still
    // gives a usable size.
    return {std::max<std::uint32_t>(w, 1), std::max<std::uint32_t>(h, 1)};
}

Frame GlDisplay::begin_frame(std::uint32_t width, std::uint32_t height) {
    // Binding framebuffer 0 first stops a framebuffer left bound by earlier drawing from receiving
    // the frame.
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
    glViewport(0, 0, static_cast<GLsizei>(width), static_cast<GLsizei>(height));
    return Frame{width, height};
}

Frame GlDisplay::begin_frame() {
    auto [w, h] = framebuffer_size();
    return begin_frame(w, h);
}

std::expected<void, std::string> GlDisplay::finish_frame(Frame) {
    SDL_GL_SwapWindow(window_);
    // Only out-of-memory and context-lost count as a failed present; any other error code read
    // here is dropped.
    GLenum err = glGetError();
    if (err == GL_OUT_OF_MEMORY || err == GL_CONTEXT_LOST)
        return std::unexpected("buffer swap failed: GL error " + std::to_string(err));
    return {};
}

void GlDisplay::resize(std::uint32_t, std::uint32_t) {}

std::vector<std::uint8_t> GlDisplay::read_pixels(std::uint32_t x, std::uint32_t y, std::uint32_t width,
                                                 std::uint32_t height) const {
    // The buffer holds width*height*4 bytes, one byte per RGBA channel. Pack alignment 1 keeps
    // each row at exactly width*4 bytes.
    std::vector<std::uint8_t> rows(static_cast<std::size_t>(width) * height * 4);
    auto [fw, fh] = framebuffer_size();
    (void)fw;
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // Reads the back buffer, which holds the frame until finish_frame swaps it. GL's row origin is
    // at the bottom, so with a framebuffer 720 high, y 0 and height 100 start reading at GL row
    // 620.
    glReadBuffer(GL_BACK);
    // GL counts rows from the bottom.
    glReadPixels(static_cast<GLint>(x), static_cast<GLint>(fh - y - height), static_cast<GLsizei>(width),
                 static_cast<GLsizei>(height), GL_RGBA, GL_UNSIGNED_BYTE, rows.data());
    std::vector<std::uint8_t> out(rows.size());
    std::size_t stride = static_cast<std::size_t>(width) * 4;
    // Reverses the row order: output row r takes GL row height-1-r, so row 0 of the result is the
    // top of the rectangle.
    for (std::uint32_t r = 0; r < height; ++r)
        std::copy_n(rows.data() + (height - 1 - r) * stride, stride, out.data() + r * stride);
    return out;
}

// ---------------------------------------------------------------- set-up

std::expected<Graphics, std::string> GraphicsBuilder::build(const EventLoop& loop) {
    std::string last_error = "no configuration meets the template";
    // loop.driver() names SDL's video driver. Only under x11 is there a second pass with EGL.
    const bool x11 = loop.driver() == "x11";
    for (bool egl : {false, true}) {
        if (egl) {
            // SDL2 does not fall back from GLX to EGL on X11 by itself.
            if (!x11) break;
            // The GL library is unloaded and reloaded so that the EGL hint takes effect, and the
            // hint stays set for the rest of the run. If the reload fails, its error ends the
            // search.
            SDL_GL_UnloadLibrary();
            SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
            if (SDL_GL_LoadLibrary(nullptr) != 0) {
                last_error = SDL_GetError();
                break;
            }
            log::debug(log_target, "retrying with EGL after: {}", last_error);
        }
        // SDL2 cannot list configurations: try sample counts from the highest
        // down and keep the first that works.
        for (int samples : {16, 8, 4, 2, 0}) {
            // Core 3.3 is tried before the default profile at each sample count.
            for (bool core : {true, false}) {
                set_attributes(samples, core);
                SDL_Window* window =
                    SDL_CreateWindow("Skarvelons", SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED, window_width,
                                     window_height, SDL_WINDOW_OPENGL | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
                if (!window) {
                    last_error = SDL_GetError();
                    break;  // no visual for this sample count, whatever the profile
                }
                SDL_GLContext context = SDL_GL_CreateContext(window);
                if (!context) {
                    last_error = "failed to create context: " + std::string(SDL_GetError());
                    SDL_DestroyWindow(window);
                    // A failed context rules out only this profile. The window is destroyed and
                    // the default profile is tried at the same sample count.
                    continue;
                }
                // From here the Graphics owns both handles. Members are destroyed in reverse
                // order, so on any early return below the context is deleted before its window is
                // destroyed, and no further configuration is tried.
                Graphics g{Window(loop.shared(), window), GlDisplay()};
                GlDisplay& d = g.display;
                d.shared_ = loop.shared();
                d.window_ = window;
                d.context_ = context;
                // egl_ is true on the EGL pass, on any driver other than x11, or when the
                // force-EGL hint was already on, for instance from the environment.
                d.egl_ = egl || !x11 || SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE);
                // The context must be current before any of the glGet queries below.
                if (SDL_GL_MakeCurrent(window, context) != 0)
                    return std::unexpected("cannot make the context current: " + std::string(SDL_GetError()));
                int w = 0, h = 0;
                SDL_GL_GetDrawableSize(window, &w, &h);
                if (w <= 0 || h <= 0) return std::unexpected(std::string("the window has an empty size"));
                d.version_ = gl_string(GL_VERSION);
                d.renderer_ = gl_string(GL_RENDERER);
                if (d.version_.empty()) return std::unexpected(std::string("cannot read the OpenGL version"));
                // Drawing the GUI needs base-vertex draws (3.2 or ES 3.2).
                if (epoxy_gl_version() < 32 && !epoxy_has_gl_extension("GL_ARB_draw_elements_base_vertex") &&
                    !epoxy_has_gl_extension("GL_OES_draw_elements_base_vertex"))
                    return std::unexpected("OpenGL " + d.version_ + " is too old: base-vertex draws are missing");
                read_glsl_versions(d.glsl_versions_);
                GLint max_tex = 0;
                glGetIntegerv(GL_MAX_TEXTURE_SIZE, &max_tex);
                // A negative reported size is clamped to 0 before the unsigned cast.
                d.max_texture_size_ = static_cast<std::uint32_t>(std::max(max_tex, 0));
                // Reads the sample count SDL reports for the created context rather than assuming
                // the requested one.
                SDL_GL_GetAttribute(SDL_GL_MULTISAMPLESAMPLES, &d.samples_);
                // This runs after the context exists, so the driver modules that creating it
                // loaded are pinned as well.
                pin_loaded_modules();
                log::info(log_target, "gl version = {}, renderer = {}, samples = {}, egl = {}", d.version_,
                          d.renderer_, d.samples_, egl);
                return g;
            }
        }
    }
    // Reached only when every configuration failed; last_error holds the most recent failure.
    return std::unexpected("cannot create the window with an OpenGL context: " + last_error);
}

// The public entry point, which forwards to the befriended builder.
std::expected<Graphics, std::string> create_window_and_context(const EventLoop& loop) {
    return GraphicsBuilder::build(loop);
}

}  // namespace skarvelons::client::platform

#if defined(__SANITIZE_ADDRESS__)
// Allocations the display and driver libraries keep until the process ends.
extern "C" const char* __lsan_default_suppressions() {
    // Each line tells the leak checker to ignore leaks whose stack passes through a module
    // matching that name.
    return "leak:libdbus-1.so\n"
           "leak:swrast_dri.so\n"
           "leak:libLLVM\n"
           "leak:libGLX_mesa.so\n"
           "leak:libEGL_mesa.so\n"
           "leak:libglapi.so\n"
           "leak:libX11.so\n"
           "leak:libxcb.so\n"
           "leak:libSDL2\n";
}
#endif
