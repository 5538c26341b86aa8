/*
 * Support for GL drawing tests. SKARVELONS_GL_SESSION starts a private Xvfb, points DISPLAY at it
 * and clears the Wayland and SDL driver variables so the window opens on that X server, then
 * builds the event loop and the window with its context into a GlSession. Tests draw through a
 * projection from camera_matrix and keep the same centre and shown size in a Shot, which maps
 * world coordinates to pixel columns and rows for sampling and counting colours.
 * write_fixture_data lays out a data folder whose textures are single flat colours, so the
 * expected colour of every drawn pixel is known.
 */
#pragma once
// A window with a GL context on a private Xvfb for drawing tests, and a data
// folder of fixture assets: the project's shaders with flat-coloured
// textures, so that drawn pixels have known colours.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <glm/gtc/matrix_transform.hpp>

#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/temp_dir.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::test {

// Graphics is released first, then the loop; xvfb is destroyed afterwards as a member, so the X
// server outlives the window and loop.
struct GlSession {
    std::unique_ptr<Xvfb> xvfb;
    std::optional<client::platform::EventLoop> loop;
    std::optional<client::platform::Graphics> graphics;

    // Valid only once the session macro has filled `graphics`.
    client::platform::GlDisplay& display() { return graphics->display; }
    ~GlSession() {
        graphics.reset();
        loop.reset();
    }
};

// Starts Xvfb and opens the window into `session` (a std::optional<GlSession>);
// skips without Xvfb (fails under CI=true).
#define SKARVELONS_GL_SESSION(session)                                                   \
    SKARVELONS_START_XVFB(session##_xvfb);                                               \
    ::skarvelons::test::GlSession session;                                               \
    session.xvfb = std::move(session##_xvfb);                                            \
    setenv("DISPLAY", session.xvfb->display().c_str(), 1);                              \
    unsetenv("WAYLAND_DISPLAY");                                                        \
    unsetenv("WAYLAND_SOCKET");                                                         \
    unsetenv("SDL_VIDEODRIVER");                                                        \
    {                                                                                   \
        auto loop_ = ::skarvelons::client::platform::EventLoop::try_new();                      \
        ASSERT_TRUE(loop_) << loop_.error();                                            \
        session.loop.emplace(std::move(*loop_));                                        \
        auto g_ = ::skarvelons::client::platform::create_window_and_context(*session.loop);     \
        ASSERT_TRUE(g_) << g_.error();                                                  \
        session.graphics.emplace(std::move(*g_));                                       \
    }

// Channels are ints so failure messages print numbers rather than characters.
struct Rgb8 {
    int r = 0, g = 0, b = 0;
    friend bool operator==(const Rgb8&, const Rgb8&) = default;
};

inline std::ostream& operator<<(std::ostream& os, const Rgb8& c) {
    return os << "(" << c.r << ", " << c.g << ", " << c.b << ")";
}

// A read-back frame with the camera that drew it, addressed in world units.
struct Shot {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint8_t> rgba;
    glm::vec2 centre{0, 0}, shown{1, 1};

    // Pixels are stored row by row, four bytes each; row 0 is the top of the frame, as pixel_of
    // maps it.
    Rgb8 px(std::uint32_t x, std::uint32_t y) const {
        const auto* p = &rgba[(std::size_t{y} * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
    // Example: centre (0, 0), shown (10, 10), width and height 100: world (0, 5) lands at column
    // (0 + 5) / 10 * 100 = 50, row 0; fractions are cut toward zero.
    std::pair<std::uint32_t, std::uint32_t> pixel_of(float wx, float wy) const {
        const float fx = (wx - (centre.x - shown.x / 2)) / shown.x * static_cast<float>(width);
        const float fy = ((centre.y + shown.y / 2) - wy) / shown.y * static_cast<float>(height);
        return {static_cast<std::uint32_t>(fx), static_cast<std::uint32_t>(fy)};
    }
    Rgb8 at(float wx, float wy) const {
        auto [x, y] = pixel_of(wx, wy);
        return px(x, y);
    }
    // Pixels of the world rectangle for which `pred` holds.
    template <class P>
    int count(float x0, float y0, float x1, float y1, P pred) const {
        auto [px0, py1] = pixel_of(x0, y0);
        auto [px1, py0] = pixel_of(x1, y1);
        int n = 0;
        for (std::uint32_t y = py0; y < py1 && y < height; ++y)
            for (std::uint32_t x = px0; x < px1 && x < width; ++x)
                if (pred(px(x, y))) ++n;
        return n;
    }
    void save(const std::string& name) const {
        // Drops alpha and writes colour type 2 (RGB) at 8 bits.
        std::vector<std::uint8_t> rgb;
        for (std::size_t i = 0; i < rgba.size(); i += 4) rgb.insert(rgb.end(), &rgba[i], &rgba[i] + 3);
        write_png(test::output_file(name), width, height, 2, 8, rgb);
    }
};

// Uses the same centre and shown size as a Shot, so a frame drawn with this matrix is addressed
// correctly by pixel_of.
inline glm::mat4 camera_matrix(glm::vec2 centre, glm::vec2 shown) {
    return glm::ortho(centre.x - shown.x / 2, centre.x + shown.x / 2, centre.y - shown.y / 2, centre.y + shown.y / 2);
}

// `root`/data with the project's shaders and flat textures: block.png
// (Rgba) of `block`, player.png (GrayscaleAlpha) white and opaque.
inline void write_fixture_data(const std::filesystem::path& root, Rgb8 block) {
    namespace fs = std::filesystem;
    fs::create_directories(root / "data" / "textures");
    // The real shaders are copied from the source tree so tests exercise them, only the textures
    // being fixtures.
    fs::copy(fs::path(source_dir()) / "data" / "shaders", root / "data" / "shaders", fs::copy_options::recursive);
    std::vector<std::uint8_t> rgba, ga;
    // Both textures are 8 by 8, 64 pixels each.
    for (int i = 0; i < 8 * 8; ++i) {
        rgba.insert(rgba.end(), {static_cast<std::uint8_t>(block.r), static_cast<std::uint8_t>(block.g),
                                 static_cast<std::uint8_t>(block.b), 255});
        ga.insert(ga.end(), {255, 255});
    }
    // Colour type 6 is RGBA and type 4 grey with alpha; the grey pixels are 255, 255, white and
    // opaque.
    write_png((root / "data" / "textures" / "block.png").string(), 8, 8, 6, 8, rgba);
    write_png((root / "data" / "textures" / "player.png").string(), 8, 8, 4, 8, ga);
}

}  // namespace skarvelons::test
