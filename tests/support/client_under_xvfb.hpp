#pragma once
// The real client under a private Xvfb: a copy of the executable with its
// own data folder, started with the private display, driven by xdotool and
// looked at through screenshots of the root window, each taken only once the
// client has drawn what the test's input asked for.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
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
// in the test's output folder, with the fonts and `data_files` (paths under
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

// What the client says of its window at debug level: the first frame drawn
// after new input, and each time it went idle (nothing left to draw, no
// event waiting), with the frames drawn and inputs handled by then.
struct WindowProgress {
    bool idle = false;
    std::uint64_t frames = 0;
    std::uint64_t inputs = 0;
};
std::optional<WindowProgress> window_progress(std::string_view line);

// The input an xdotool command line sends, as the client counts it:
// presses and releases of keys (modifiers left out) and mouse buttons, and
// wheel steps. Nothing for a command this does not know.
std::optional<std::uint64_t> inputs_of(const std::vector<std::string>& xdotool_args);

class ClientUnderXvfb;

// A client the fixture started on its display, with the input the test
// has sent it there.
class WindowClient : public Child {
public:
    WindowClient(WindowClient** slot, const std::string& program, const std::vector<std::string>& args,
                 const std::map<std::string, std::optional<std::string>>& env);
    ~WindowClient();

    std::uint64_t inputs_sent = 0;
    // Its last word on its window, and where in its standard error the
    // lines after it begin.
    std::optional<WindowProgress> latest;
    std::size_t read_at = 0;

private:
    WindowClient** slot_;
};

// A fixture with a private display, 1280×720 (the client's window) unless a
// derived fixture sets `screen_width` and `screen_height` before SetUp (a
// missing X server skips the test, and fails it under CI=true).
//
// A screen is read only once the client has drawn all the test's input:
// `settled` and `screen_when` once it went idle after handling it (menus,
// which draw only while something changes); `frame_when` once it drew a
// frame after handling it (the match, which draws all the time).
class ClientUnderXvfb : public ::testing::Test {
public:
    void SetUp() override;

    int screen_width = 1280;
    int screen_height = 720;

    // Starts the client (`program`, else the copy's executable) on the
    // display, with `env` over the copy's environment; it takes the input
    // the test sends there.
    std::unique_ptr<WindowClient> start(const ClientCopy& copy, const std::vector<std::string>& args = {},
                                        const std::map<std::string, std::optional<std::string>>& env = {},
                                        const std::filesystem::path& program = {});
    // Waits until the client shows its title screen.
    ::testing::AssertionResult title_shown(Child& client);
    // Runs xdotool on the display, counting the input it sends to the
    // display's client.
    bool tool(const std::vector<std::string>& args);
    // A screenshot as it is now, kept in the test's output folder as
    // `keep_as` if given.
    ScreenShot screenshot(const std::string& keep_as = {});
    // The screen once the display's client has handled all input and gone
    // idle.
    ScreenShot settled(const std::string& keep_as = {});
    // Settled screens until `ready` holds, each after the client drew again,
    // within a generous deadline.
    ScreenShot screen_when(const std::function<bool(const ScreenShot&)>& ready, const std::string& keep_as = {});
    // Screenshots, once the client has drawn a frame after all input, until
    // `ready` holds, within a generous deadline.
    ScreenShot frame_when(const std::function<bool(const ScreenShot&)>& ready, const std::string& keep_as = {});
    // Waits until the display's client has drawn a frame after all input.
    ::testing::AssertionResult drawn();

    std::unique_ptr<Xvfb> xvfb_;

private:
    WindowClient& client();
    // Whether the display's client has handled all input and drawn (and
    // gone idle, if `idle`): at once if its last word says so (unless
    // `fresh`), else by its next line of progress that says so, waited for
    // until `deadline`.
    bool progressed(bool idle, bool fresh, std::chrono::steady_clock::time_point deadline);
    std::string progress_text();

    std::map<std::string, WindowClient*> clients_;  // by display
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
