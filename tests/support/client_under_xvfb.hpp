#pragma once
// The real client under a private Xvfb: a copy of the executable with its
// own data folder, started with the private display, driven by xdotool and
// looked at through screenshots of the root window.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/child.hpp"
#include "support/png.hpp"
#include "support/xvfb.hpp"

namespace skarvelons::test {

struct ScreenRgb {
    int r = 0, g = 0, b = 0;
};

bool close_to(ScreenRgb c, ScreenRgb want, int tolerance);

// A screenshot of the whole display.
struct ScreenShot {
    DecodedPng png;
    ScreenRgb at(std::uint32_t x, std::uint32_t y) const;
    // Pixels within `tolerance` of `want` in [x0, x1) × [y0, y1).
    int count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, ScreenRgb want,
              int tolerance = 8) const;
    // Rows [begin, end) of the bands where a row holds `want` within x0..x1;
    // gaps of up to `max_gap` rows (inside a line of text) do not split a band.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> bands(std::uint32_t x0, std::uint32_t x1, ScreenRgb want,
                                                               std::uint32_t max_gap = 3, int tolerance = 12) const;
};

// A copy of the client (a hard link where possible) in a folder of its own
// under the working directory, with the fonts and `data_files` (paths under
// "data") in its own data folder, and a folder of stand-in programs first on
// PATH: the link opener records the addresses it is given.
struct ClientCopy {
    explicit ClientCopy(const std::string& name, const std::vector<std::string>& data_files = {});
    ~ClientCopy();
    ClientCopy(const ClientCopy&) = delete;
    ClientCopy& operator=(const ClientCopy&) = delete;

    std::filesystem::path exe() const { return dir / "skarvelons"; }
    std::filesystem::path settings() const { return dir / "data" / "config.ron"; }
    std::filesystem::path opened_file() const { return dir / "opened.txt"; }

    // The environment of a run on `xvfb`: its display, debug log lines
    // without colours, the stand-ins first on PATH.
    std::map<std::string, std::optional<std::string>> env(const Xvfb& xvfb) const;

    std::filesystem::path dir;
};

// A fixture with a private display, 1280×720 (the client's window) unless a
// derived fixture sets `screen_width` and `screen_height` before SetUp (a
// missing X server skips the test, and fails it under CI=true).
class ClientUnderXvfb : public ::testing::Test {
public:
    void SetUp() override;

    int screen_width = 1280;
    int screen_height = 720;

    std::unique_ptr<Child> start(const ClientCopy& copy, const std::filesystem::path& program = {});
    // Waits until the client shows its title screen.
    ::testing::AssertionResult title_shown(Child& client);
    // Runs xdotool on the display.
    bool tool(const std::vector<std::string>& args);
    // A screenshot, kept in the working directory as `keep_as` if given.
    ScreenShot screenshot(const std::string& keep_as = {});
    // Screenshots until `ready` holds, for a bounded time.
    ScreenShot screen_when(const std::function<bool(const ScreenShot&)>& ready, const std::string& keep_as = {});

    std::unique_ptr<Xvfb> xvfb_;
};

std::string file_text(const std::filesystem::path& path);

// Pixels of [x0, x1) × [y0, y1) for which `want` holds.
int count_where(const ScreenShot& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                const std::function<bool(ScreenRgb)>& want);

// Every file of the build's data folder but the settings (a test writes its
// own) and the fonts (every copy has them), as paths under "data": all a
// match needs.
std::vector<std::string> match_data_files();

}  // namespace skarvelons::test
