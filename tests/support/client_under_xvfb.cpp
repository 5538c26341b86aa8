#include "support/client_under_xvfb.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <regex>
#include <set>
#include <stdexcept>
#include <thread>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace skarvelons::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each channel is checked on its own: with tolerance 8, (108,50,0) is close to (100,50,0) but
// (109,50,0) is not.
bool close_to(ScreenRgb c, ScreenRgb want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

ScreenRgb ScreenShot::at(std::uint32_t x, std::uint32_t y) const {
    const auto& row = png.rows[y];
    // Channels per pixel come from the row length, so RGB and RGBA rows both work: a 1280-wide row
    // of 5120 bytes gives 4. x and y are not checked against the image size.
    const std::size_t channels = row.size() / png.width;
    return ScreenRgb{row[x * channels], row[x * channels + 1], row[x * channels + 2]};
}

int ScreenShot::count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, ScreenRgb want,
                      int tolerance) const {
    int n = 0;
    // Ends past the image are cut to its width and height; a start past them counts nothing.
    for (std::uint32_t y = y0; y < std::min(y1, png.height); ++y)
        for (std::uint32_t x = x0; x < std::min(x1, png.width); ++x)
            if (close_to(at(x, y), want, tolerance)) ++n;
    return n;
}

std::vector<std::pair<std::uint32_t, std::uint32_t>> ScreenShot::bands(std::uint32_t x0, std::uint32_t x1,
                                                                       ScreenRgb want, std::uint32_t max_gap,
                                                                       int tolerance) const {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> out;
    for (std::uint32_t y = 0; y < png.height; ++y) {
        // Each row is tested as a rectangle one row high.
        if (count(x0, y, x1, y + 1, want, tolerance) == 0) continue;
        // A row starts a new band only when it lies more than max_gap rows past the current band's
        // end: with an end of 20 and max_gap 3, row 23 joins the band and row 24 starts a new one.
        if (out.empty() || y > out.back().second + max_gap) out.push_back({y, y});
        // The end is exclusive, one past the last matching row.
        out.back().second = y + 1;
    }
    return out;
}

ClientCopy::ClientCopy(const std::string& name, const std::vector<std::string>& data_files) {
    dir = output_dir() / ("client-" + name);
    // Removing leftovers of an earlier run with the same name first keeps copy_file below from
    // meeting files that already exist.
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "fonts");
    fs::create_directories(dir / "bin");
    std::error_code ec;
    // A hard link fails across filesystems, among other cases; the fallback copy throws if it
    // fails too.
    fs::create_hard_link(exe_path(), exe(), ec);
    if (ec) fs::copy_file(exe_path(), exe());
    const fs::path data = fs::path(exe_path()).parent_path() / "data";
    // data_files must not repeat the fonts or each other, since copy_file throws when the target
    // already exists.
    std::vector<std::string> files{"fonts/inter.otf", "fonts/press_start_2p.ttf"};
    files.insert(files.end(), data_files.begin(), data_files.end());
    for (const std::string& file : files) {
        // Paths may be nested, so each file's parent folder is made first.
        fs::create_directories((dir / "data" / file).parent_path());
        fs::copy_file(data / file, dir / "data" / file);
    }
    const fs::path opener = dir / "bin" / "xdg-open";
    // The script appends all its arguments, as one line per call, to opened_file(), whose path it
    // holds in single quotes.
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_file().string() << "'\n";
    // owner_all makes the script executable; env() puts this bin folder first on PATH, so the
    // client finds it before any other xdg-open.
    fs::permissions(opener, fs::perms::owner_all);
}

ClientCopy::~ClientCopy() { fs::remove_all(dir); }

std::map<std::string, std::optional<std::string>> ClientCopy::env(const Xvfb& xvfb) const {
    const char* path = std::getenv("PATH");
    return {{"DISPLAY", xvfb.display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"WAYLAND_SOCKET", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt},
            // Not the test process's own sound output.
            {"ALSOFT_CONF", std::nullopt},
            {"SKARVELONS_LOG", "skarvelons=debug"},
            {"SKARVELONS_LOG_STYLE", "never"},
            {"BROWSER", std::nullopt},
            {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

std::optional<WindowProgress> window_progress(std::string_view line) {
    // Matches the end of a line such as "] idle after frame 40 with 6 inputs handled", giving
    // {true, 40, 6}, or "] frame 12 drawn with 3 inputs handled", giving {false, 12, 3}.
    static const std::regex pattern(R"(\] (idle after frame|frame) (\d+) (?:drawn )?with (\d+) inputs handled$)");
    std::match_results<std::string_view::const_iterator> m;
    // Lines without this ending give nullopt, so any other log line passes unread.
    if (!std::regex_search(line.begin(), line.end(), m, pattern)) return std::nullopt;
    return WindowProgress{m[1].str() != "frame", std::stoull(m[2].str()), std::stoull(m[3].str())};
}

std::optional<std::uint64_t> inputs_of(const std::vector<std::string>& args) {
    static const std::set<std::string> commands{"mousemove", "click",  "mousedown", "mouseup", "key",
                                                "keydown",   "keyup",  "type",      "sleep",   "windowfocus"};
    static const std::set<std::string> with_value{"--window", "--screen", "--delay", "--repeat", "--terminator"};
    static const std::set<std::string> modifiers{"shift", "ctrl", "alt", "super", "meta", "Shift_L", "Shift_R",
                                                 "Control_L", "Control_R", "Alt_L", "Alt_R", "Super_L", "Super_R"};
    // Buttons 4 to 7, one character each, are the wheel.
    const auto wheel = [](const std::string& button) { return button >= "4" && button <= "7" && button.size() == 1; };
    std::uint64_t inputs = 0;
    std::size_t i = 0;
    while (i < args.size()) {
        const std::string command = args[i++];
        // An unknown command makes the whole line uncountable.
        if (!commands.contains(command)) return std::nullopt;
        std::uint64_t repeat = 1;
        // Options in with_value take the following argument; any other "--" option takes none.
        // Only --repeat's value is used, and std::stoull throws if it is not a number.
        while (i < args.size() && args[i].starts_with("--")) {
            const std::string option = args[i++];
            if (!with_value.contains(option)) continue;
            if (i == args.size()) return std::nullopt;
            if (option == "--repeat") repeat = std::stoull(args[i]);
            ++i;
        }
        // The arguments up to the next command.
        std::vector<std::string> operands;
        while (i < args.size() && !commands.contains(args[i])) operands.push_back(args[i++]);
        // Example: "click --repeat 3 1" counts 6, "click 4" counts 1, "mouseup 4" counts 0.
        if (command == "click" || command == "mousedown" || command == "mouseup") {
            if (operands.size() != 1) return std::nullopt;
            // A wheel "button" is one step, on its press.
            if (wheel(operands[0])) inputs += command == "mouseup" ? 0 : repeat;
            else inputs += (command == "click" ? 2 : 1) * repeat;
        } else if (command == "key" || command == "keydown" || command == "keyup") {
            // "key ctrl+shift+a" counts 2, for the press and release of "a".
            for (const std::string& sequence : operands) {
                // "ctrl+c": the keys of the chord but its modifiers.
                std::size_t from = 0;
                for (;;) {
                    // The search starts one past the name's start, so a lone "+" or a leading "+"
                    // is read as a key name, not a separator.
                    const std::size_t plus = sequence.find('+', from + 1);
                    const std::string name = sequence.substr(from, plus == std::string::npos ? plus : plus - from);
                    if (!modifiers.contains(name)) inputs += (command == "key" ? 2 : 1) * repeat;
                    if (plus == std::string::npos) break;
                    from = plus + 1;
                }
            }
        } else if (command == "type") {
            // Two per byte of the text: "ab" counts 4. sleep, mousemove and windowfocus count
            // nothing.
            for (const std::string& text : operands) inputs += 2 * text.size();
        }
    }
    return inputs;
}

// Putting this in the slot, the display's entry of clients_, is how tool() and progressed() find
// the client.
WindowClient::WindowClient(WindowClient** slot, const std::string& program, const std::vector<std::string>& args,
                           const std::map<std::string, std::optional<std::string>>& env)
    : Child(program, args, env), slot_(slot) {
    *slot_ = this;
}

WindowClient::~WindowClient() {
    // The slot is cleared only if it still points here, so a later client started on the same
    // display keeps its place.
    if (*slot_ == this) *slot_ = nullptr;
}

void ClientUnderXvfb::SetUp() {
    auto started = Xvfb::start(screen_width, screen_height);
    if (!started) {
        // FAIL() returns from SetUp, so under CI the skip is never reached.
        if (ci()) FAIL() << started.error();
        GTEST_SKIP() << started.error();
    }
    xvfb_ = std::move(*started);
}

std::unique_ptr<WindowClient> ClientUnderXvfb::start(const ClientCopy& copy, const std::vector<std::string>& args,
                                                     const std::map<std::string, std::optional<std::string>>& env,
                                                     const fs::path& program) {
    auto all = copy.env(*xvfb_);
    // The test's entries replace the copy's of the same name.
    for (const auto& [name, value] : env) all[name] = value;
    // The map entry's address stays valid while other displays are added, since std::map does not
    // move its elements.
    return std::make_unique<WindowClient>(&clients_[xvfb_->display()], (program.empty() ? copy.exe() : program).string(),
                                          args, all);
}

::testing::AssertionResult ClientUnderXvfb::title_shown(Child& client) {
    // The client's log line for the title state being enabled is the sign that the title screen is
    // up.
    if (!client.wait_for_err("state 0 (title) enabled"))
        return ::testing::AssertionFailure() << "no title screen:\n" << client.err();
    return ::testing::AssertionSuccess();
}

bool ClientUnderXvfb::tool(const std::vector<std::string>& args) {
    const std::optional<std::uint64_t> inputs = inputs_of(args);
    // The count comes before xdotool runs; an uncountable line is a test failure, and xdotool
    // still runs.
    EXPECT_TRUE(inputs) << "xdotool input this fixture cannot count: " << ::testing::PrintToString(args);
    auto r = run_process("/usr/bin/xdotool", args, {{"DISPLAY", xvfb_->display()}});
    // The count is added whatever xdotool's exit status; with no client on the display it goes
    // nowhere.
    if (WindowClient* c = clients_[xvfb_->display()]) c->inputs_sent += inputs.value_or(0);
    return r.status == 0 && inputs;
}

ScreenShot ClientUnderXvfb::screenshot(const std::string& keep_as) {
    // Several displays of one test may be looked at in turn.
    const std::string file = output_file(keep_as.empty() ? "screen-" + xvfb_->display().substr(1) + ".png" : keep_as);
    // import's exit status is not checked; the callers below go by png.ok.
    run_process("/usr/bin/import", {"-window", "root", "-depth", "8", "PNG24:" + file},
                {{"DISPLAY", xvfb_->display()}});
    return ScreenShot{read_png(file)};
}

WindowClient& ClientUnderXvfb::client() {
    // Throws when no client was started on this display or it has been destroyed.
    WindowClient* c = clients_[xvfb_->display()];
    if (!c) throw std::logic_error("no client was started on " + xvfb_->display());
    return *c;
}

// Generous for a sanitizer build on two busy cores, where a client takes
// many seconds to start.
constexpr std::chrono::seconds screen_deadline{60};

bool ClientUnderXvfb::progressed(bool idle, bool fresh, std::chrono::steady_clock::time_point deadline) {
    WindowClient& c = client();
    // Example: with 4 inputs sent, a last word of {idle, frame 30, 4 handled} is done, while
    // {frame 30, 3 handled} makes it wait for more lines.
    const auto done = [&] { return c.latest && (!idle || c.latest->idle) && c.latest->inputs >= c.inputs_sent; };
    // Each progress line becomes the latest word; the wait ends on it only when fresh and done.
    const auto follow = [&](std::string_view line) {
        const auto p = window_progress(line);
        if (!p) return false;
        c.latest = p;
        return fresh && done();
    };
    if (!fresh) {
        // What it said so far: its last word may be that it is done.
        c.wait_for_err_line_from(c.read_at, follow, std::chrono::milliseconds(0));
        if (done()) return true;
        fresh = true;
    }
    // The time left is rounded up and never below zero, so a call past the deadline still reads
    // lines already there.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // True only if a line that follow accepted came before the time ran out.
    return c.wait_for_err_line_from(c.read_at, follow, std::max(left, std::chrono::milliseconds(0))).has_value();
}

std::string ClientUnderXvfb::progress_text() {
    WindowClient& c = client();
    // Example: "4 inputs sent; the client's last word: idle after frame 30 with 3 inputs handled".
    std::string text = std::to_string(c.inputs_sent) + " inputs sent; ";
    if (!c.latest) return text + "the client said nothing of its window";
    return text + "the client's last word: " + (c.latest->idle ? "idle after frame " : "frame ") +
           std::to_string(c.latest->frames) + " with " + std::to_string(c.latest->inputs) + " inputs handled";
}

ScreenShot ClientUnderXvfb::settled(const std::string& keep_as) {
    // The screenshot is still taken after a failure, for the test's checks to show.
    if (!progressed(true, false, std::chrono::steady_clock::now() + screen_deadline))
        ADD_FAILURE() << "the client did not settle: " << progress_text();
    return screenshot(keep_as);
}

::testing::AssertionResult ClientUnderXvfb::drawn() {
    if (progressed(false, false, std::chrono::steady_clock::now() + screen_deadline))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "no frame drawn after the input: " << progress_text();
}

ScreenShot ClientUnderXvfb::screen_when(const std::function<bool(const ScreenShot&)>& ready,
                                        const std::string& keep_as) {
    const auto deadline = std::chrono::steady_clock::now() + screen_deadline;
    ScreenShot s;
    // The first round may accept the last word already read; every later round needs a new idle
    // line, so each further screenshot follows a fresh redraw.
    for (bool fresh = false;; fresh = true) {
        if (!progressed(true, fresh, deadline)) {
            // The last screen stands, for the caller's checks to show.
            if (!s.png.ok) ADD_FAILURE() << "the client did not settle: " << progress_text();
            return s.png.ok ? s : screenshot(keep_as);
        }
        s = screenshot(keep_as);
        // ready is called only with a decoded screen.
        if (s.png.ok && ready(s)) return s;
    }
}

ScreenShot ClientUnderXvfb::frame_when(const std::function<bool(const ScreenShot&)>& ready,
                                       const std::string& keep_as) {
    const auto deadline = std::chrono::steady_clock::now() + screen_deadline;
    // The wait and the polling share one deadline, so together they end within 60 s; at least one
    // screenshot is taken, and the last is returned even if it is not ready or not decoded.
    if (!progressed(false, false, deadline)) ADD_FAILURE() << "no frame drawn after the input: " << progress_text();
    ScreenShot s;
    // The match draws all the time: each screenshot is of a later frame.
    do {
        s = screenshot(keep_as);
        if (s.png.ok && ready(s)) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return s;
}

std::string file_text(const fs::path& path) {
    // Binary mode keeps the bytes as they are; a file that cannot be opened gives an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_where(const ScreenShot& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                const std::function<bool(ScreenRgb)>& want) {
    int n = 0;
    // Bounds are cut to the image as in ScreenShot::count.
    for (std::uint32_t y = y0; y < std::min(y1, s.png.height); ++y)
        for (std::uint32_t x = x0; x < std::min(x1, s.png.width); ++x)
            if (want(s.at(x, y))) ++n;
    return n;
}

std::vector<std::string> match_data_files() {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(exe_path()).parent_path() / "data";
    std::vector<std::string> files;
    // Throws if the data folder does not exist.
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const std::string rel = fs::relative(entry.path(), data).string();
        // Folders are skipped; only regular files count.
        if (entry.is_regular_file() && rel != "config.ron" && !rel.starts_with("fonts/")) files.push_back(rel);
    }
    return files;
}

}  // namespace skarvelons::test
