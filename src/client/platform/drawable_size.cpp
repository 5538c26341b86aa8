// Kept apart from window.cpp: the GLX and EGL headers bring in the X11
// headers, whose macros (None, Bool, Status, ...) clash with ordinary names.

#include "client/platform/drawable_size.hpp"

#include <SDL.h>
#include <epoxy/egl.h>
#include <epoxy/glx.h>

#include <algorithm>
#include <cstring>

namespace skarvelons::client::platform {

namespace {

// What the X server says the current GLX drawable measures (GLX 1.3).
bool glx_size(int& w, int& h) {
    Display* display = glXGetCurrentDisplay();
    const GLXDrawable drawable = glXGetCurrentDrawable();
    if (!display || !drawable) return false;
    // Asked once: the query needs a server round trip.
    static const bool queryable = epoxy_glx_version(display, DefaultScreen(display)) >= 13;
    if (!queryable) return false;
    unsigned width = 0, height = 0;
    glXQueryDrawable(display, drawable, GLX_WIDTH, &width);
    glXQueryDrawable(display, drawable, GLX_HEIGHT, &height);
    if (width == 0 || height == 0) return false;
    w = static_cast<int>(width);
    h = static_cast<int>(height);
    return true;
}

bool egl_size(int& w, int& h) {
    const EGLDisplay display = eglGetCurrentDisplay();
    const EGLSurface surface = eglGetCurrentSurface(EGL_DRAW);
    if (display == EGL_NO_DISPLAY || surface == EGL_NO_SURFACE) return false;
    EGLint width = 0, height = 0;
    if (!eglQuerySurface(display, surface, EGL_WIDTH, &width) || !eglQuerySurface(display, surface, EGL_HEIGHT, &height))
        return false;
    if (width <= 0 || height <= 0) return false;
    w = width;
    h = height;
    return true;
}

}  // namespace

std::pair<std::uint32_t, std::uint32_t> drawable_size(SDL_Window* window) {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window, &w, &h);
    // On X11 SDL takes the size it asked for as granted: without a window
    // manager a fullscreen request changes SDL's figure, not the window, and
    // leaving fullscreen does not put it right.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && std::strcmp(driver, "x11") == 0 && SDL_GL_GetCurrentWindow() == window) {
        if (SDL_GetHintBoolean(SDL_HINT_VIDEO_X11_FORCE_EGL, SDL_FALSE)) (void)egl_size(w, h);
        else (void)glx_size(w, h);
    }
    return {static_cast<std::uint32_t>(std::max(w, 0)), static_cast<std::uint32_t>(std::max(h, 0))};
}

}  // namespace skarvelons::client::platform
