#include "support/client_under_xvfb.hpp"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "support/paths.hpp"
#include "support/process.hpp"

namespace skarvelons::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

bool close_to(ScreenRgb c, ScreenRgb want, int tolerance) {
    return std::abs(c.r - want.r) <= tolerance && std::abs(c.g - want.g) <= tolerance &&
           std::abs(c.b - want.b) <= tolerance;
}

ScreenRgb ScreenShot::at(std::uint32_t x, std::uint32_t y) const {
    const auto& row = png.rows[y];
    const std::size_t channels = row.size() / png.width;
    return ScreenRgb{row[x * channels], row[x * channels + 1], row[x * channels + 2]};
}

int ScreenShot::count(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, ScreenRgb want,
                      int tolerance) const {
    int n = 0;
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
        if (count(x0, y, x1, y + 1, want, tolerance) == 0) continue;
        if (out.empty() || y > out.back().second + max_gap) out.push_back({y, y});
        out.back().second = y + 1;
    }
    return out;
}

ClientCopy::ClientCopy(const std::string& name, const std::vector<std::string>& data_files) {
    dir = fs::current_path() / ("shell-" + name);
    fs::remove_all(dir);
    fs::create_directories(dir / "data" / "fonts");
    fs::create_directories(dir / "bin");
    std::error_code ec;
    fs::create_hard_link(exe_path(), exe(), ec);
    if (ec) fs::copy_file(exe_path(), exe());
    const fs::path data = fs::path(exe_path()).parent_path() / "data";
    std::vector<std::string> files{"fonts/inter.otf", "fonts/press_start_2p.ttf"};
    files.insert(files.end(), data_files.begin(), data_files.end());
    for (const std::string& file : files) {
        fs::create_directories((dir / "data" / file).parent_path());
        fs::copy_file(data / file, dir / "data" / file);
    }
    const fs::path opener = dir / "bin" / "xdg-open";
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$*\" >> '" << opened_file().string() << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
}

ClientCopy::~ClientCopy() { fs::remove_all(dir); }

std::map<std::string, std::optional<std::string>> ClientCopy::env(const Xvfb& xvfb) const {
    const char* path = std::getenv("PATH");
    return {{"DISPLAY", xvfb.display()},
            {"WAYLAND_DISPLAY", std::nullopt},
            {"WAYLAND_SOCKET", std::nullopt},
            {"SDL_VIDEODRIVER", std::nullopt},
            {"SKARVELONS_LOG", "skarvelons=debug"},
            {"SKARVELONS_LOG_STYLE", "never"},
            {"BROWSER", std::nullopt},
            {"PATH", (dir / "bin").string() + ":" + (path ? path : "/usr/bin:/bin")}};
}

void ClientUnderXvfb::SetUp() {
    auto started = Xvfb::start(screen_width, screen_height);
    if (!started) {
        if (ci()) FAIL() << started.error();
        GTEST_SKIP() << started.error();
    }
    xvfb_ = std::move(*started);
}

std::unique_ptr<Child> ClientUnderXvfb::start(const ClientCopy& copy, const fs::path& program) {
    return std::make_unique<Child>(program.empty() ? copy.exe().string() : program.string(),
                                   std::vector<std::string>{}, copy.env(*xvfb_));
}

::testing::AssertionResult ClientUnderXvfb::title_shown(Child& client) {
    if (!client.wait_for_err("state 0 (title) enabled"))
        return ::testing::AssertionFailure() << "no title screen:\n" << client.err();
    return ::testing::AssertionSuccess();
}

bool ClientUnderXvfb::tool(const std::vector<std::string>& args) {
    auto r = run_process("/usr/bin/xdotool", args, {{"DISPLAY", xvfb_->display()}});
    return r.status == 0;
}

ScreenShot ClientUnderXvfb::screenshot(const std::string& keep_as) {
    // Tests of other displays may run beside this one in the same folder.
    std::string name = keep_as;
    if (name.empty()) name = "shell-screen-" + xvfb_->display().substr(1) + ".png";
    const std::string file = (fs::current_path() / name).string();
    run_process("/usr/bin/import", {"-window", "root", "-depth", "8", "PNG24:" + file},
                {{"DISPLAY", xvfb_->display()}});
    return ScreenShot{read_png(file)};
}

ScreenShot ClientUnderXvfb::screen_when(const std::function<bool(const ScreenShot&)>& ready,
                                        const std::string& keep_as) {
    ScreenShot s;
    for (int attempt = 0; attempt < 100; ++attempt) {
        s = screenshot(keep_as);
        if (s.png.ok && ready(s)) break;
        std::this_thread::sleep_for(100ms);
    }
    return s;
}

std::string file_text(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int count_where(const ScreenShot& s, std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1,
                const std::function<bool(ScreenRgb)>& want) {
    int n = 0;
    for (std::uint32_t y = y0; y < std::min(y1, s.png.height); ++y)
        for (std::uint32_t x = x0; x < std::min(x1, s.png.width); ++x)
            if (want(s.at(x, y))) ++n;
    return n;
}

std::vector<std::string> match_data_files() {
    namespace fs = std::filesystem;
    const fs::path data = fs::path(exe_path()).parent_path() / "data";
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const std::string rel = fs::relative(entry.path(), data).string();
        if (entry.is_regular_file() && rel != "config.ron" && !rel.starts_with("fonts/")) files.push_back(rel);
    }
    return files;
}

}  // namespace skarvelons::test
