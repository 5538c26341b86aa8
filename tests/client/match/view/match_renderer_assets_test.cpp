// The match view built from a data folder with one asset damaged at a time,
// on a real GL context under Xvfb: every kind of asset (PNG, WAV,
// `explosions`, `textures/star_radii`, shaders) makes the build fail with an
// error that names the damaged file, which ends the client in order (the
// whole-client case is in match_client_test.cpp); so does every file of the
// match emptied in turn.

#include <gtest/gtest.h>

#include <asio/io_context.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "client/match/view/match_renderer.hpp"
#include "client/platform/gl/gl_session.hpp"
#include "client/settings/config.hpp"
#include "client/shell/state.hpp"
#include "support/paths.hpp"
#include "support/png.hpp"
#include "support/temp_dir.hpp"

namespace skarvelons::client::match::view::match_renderer_assets_test {
namespace {

namespace fs = std::filesystem;

void empty(const fs::path& p) { std::ofstream(p, std::ios::binary | std::ios::trunc); }
void halve(const fs::path& p) { fs::resize_file(p, fs::file_size(p) / 2); }
std::function<void(const fs::path&)> cut_to(std::uintmax_t bytes) {
    return [bytes](const fs::path& p) { fs::resize_file(p, bytes); };
}
// 1 KB or so that claims 30,000 x 60,000 pixels.
void lying_header(const fs::path& p) { test::patch_png_size(p.string(), 30000, 60000); }

std::string file_text(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

TEST(MatchViewAssets, EachKindOfDamagedAssetFailsTheBuildNamingItsFile) {
    SKARVELONS_GL_SESSION(session);
    test::TempDir dir;
    const fs::path data = dir.path() / "data";
    fs::copy(fs::path(test::source_dir()) / "data", data, fs::copy_options::recursive);

    asio::io_context io;
    shell::GameContext ctx{.window = std::move(session.graphics->window),
                           .display = std::move(session.graphics->display),
                           .gui = {},
                           .final_tasks = {},
                           .data_root = dir.path(),
                           .settings = std::make_shared<shell::SettingsCell>(settings::Config::defaults()),
                           .endpoints = shell::EndpointContainer(io.get_executor()),
                           .executor = io.get_executor(),
                           .player_gfx = {}};
    // The untouched folder builds: every failure below is the damage's.
    {
        auto intact = View::try_create(ctx);
        ASSERT_TRUE(intact) << intact.error();
    }

    struct Case {
        std::string file;  // under "data"
        std::function<void(const fs::path&)> spoil;
        // What the message says about the file, `{}` standing for its path.
        std::string says;
    };
    const std::vector<Case> cases = {
        // PNG: the ship, the world renderer's sprites and blocks, the sky, the HUD.
        {"textures/player.png", empty, "cannot load texture {}: failed reading metadata: "},
        {"textures/bullet.png", halve, "cannot load texture {}: "},
        {"textures/powerups.png", halve, "cannot load texture {}: "},
        {"textures/block.png", cut_to(40), "cannot load texture {}: "},
        {"textures/clouds.png", halve, "cannot load texture {}: "},
        {"textures/stars.png", lying_header,
         "cannot load texture {}: image size of 30000x60000 exceeds the limit of 16777216 pixels"},
        {"textures/ammo_status.png", empty, "{}: failed reading metadata: "},
        // WAV.
        {"sounds/shot.wav", empty, "sound file \"{}\": not a RIFF file"},
        {"sounds/thrust.wav", cut_to(30), "sound file \"{}\": chunk at byte 12 runs past the end of the file"},
        // The view's own binary files.
        {"explosions", empty, "cannot decode {}: pattern count: end of file"},
        {"explosions", halve, "cannot decode {}: "},
        {"textures/star_radii", empty, "cannot decode {}: radius count: end of file"},
        {"textures/star_radii", cut_to(64), "cannot decode {}: radius pair 7: end of file"},
        // Shaders: one that does not compile is named, one that leaves the
        // program without a `main` is named with its partner.
        {"shaders/player.vsh", halve, "{}: vertex shader does not compile: "},
        {"shaders/flag.fsh", halve, "{}: fragment shader does not compile: "},
        {"shaders/blocks.fsh", empty, "{}"},
        {"shaders/clouds.vsh", halve, "{}: vertex shader does not compile: "},
        {"shaders/particle.vsh", empty, "{}"},
        {"shaders/health_bar.fsh", halve, "{}: fragment shader does not compile: "},
    };
    for (const Case& c : cases) {
        const fs::path file = data / c.file;
        SCOPED_TRACE(c.file);
        const std::string kept = file_text(file);
        c.spoil(file);
        ctx.player_gfx = {};
        auto view = View::try_create(ctx);
        test::write_file(file.string(), kept);
        ASSERT_FALSE(view) << "the view was built";
        std::string says = c.says;
        says.replace(says.find("{}"), 2, file.string());
        EXPECT_NE(view.error().find(says), std::string::npos) << view.error();
    }

    // Every file the match reads (the fonts are the menus', dot files are
    // the repository's), emptied in turn: none is left to a path that
    // aborts, none builds anyway.
    std::vector<fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(data)) {
        const fs::path& p = entry.path();
        if (entry.is_regular_file() && p.parent_path().filename() != "fonts" && !p.filename().string().starts_with("."))
            files.push_back(p);
    }
    std::sort(files.begin(), files.end());
    EXPECT_GE(files.size(), 60u);
    for (const fs::path& file : files) {
        SCOPED_TRACE(file.string());
        const std::string kept = file_text(file);
        empty(file);
        ctx.player_gfx = {};
        auto view = View::try_create(ctx);
        test::write_file(file.string(), kept);
        ASSERT_FALSE(view) << "the view was built";
        EXPECT_NE(view.error().find(file.string()), std::string::npos) << view.error();
    }
    ctx.player_gfx = {};
    ctx.display.reset();
    ctx.window.reset();
}

}  // namespace
}  // namespace skarvelons::client::match::view::match_renderer_assets_test
