/*
 * Runs the bare graphical client. It reads the settings without writing them, creates the event
 * loop and graphics, then runs a loop that feeds each event to the menu input handling and draws a
 * single titled page on each redraw. The loop ends on a close request, an Escape press or a failed
 * presentation. The data folder is the folder containing the resolved executable.
 */
#include "game/window_client.hpp"

#include "game/config/config.hpp"
#include "game/setup.hpp"
#include "gui/style.hpp"

namespace skarvelons::game {

std::expected<std::filesystem::path, std::string> data_root() {
    std::error_code ec;
    // This resolves the process's own executable link, so a program started through a symbolic
    // link still finds the folder holding the real binary.
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot find the executable's folder: " + ec.message());
    return exe.parent_path();
}

std::expected<void, std::string> run_window_client(const std::filesystem::path& root) {
    // The settings as the file has them, else the defaults; nothing is
    // written here.
    config::Config settings = config::Config::defaults();
    // Both the load and the file must succeed. A read error and a missing file both fall back
    // silently to the defaults.
    if (auto loaded = config::Config::load_sync(config::Config::path_in(root)); loaded && *loaded)
        settings = std::move(**loaded);
    auto loop = platform::EventLoop::try_new();
    if (!loop) return std::unexpected(loop.error());
    auto setup = setup_graphics(*loop, root, settings);
    if (!setup) return std::unexpected(setup.error());

    gui::MenuCommon common;
    common.last_activity = gui::Clock::now();
    // The very first pass is laid out twice, like a menu screen that has just been enabled.
    setup->gui.discard_next_pass = true;
    auto result = platform::EventLoop::run(std::move(*loop), [&](const platform::LoopEvent& e, platform::ActiveLoop& active) {
        using WK = platform::WindowEvent::Kind;
        // Every event goes to the menu handling first, including the one that ends the loop.
        gui::menu_event(setup->gui, setup->window, common, e, gui::Clock::now());
        if (e.kind != platform::LoopEvent::Kind::Window) return;
        switch (e.window.kind) {
        case WK::CloseRequested: active.exit(); break;
        case WK::KeyboardInput:
            // Any Escape key event that is a press exits, including repeats.
            if (e.window.pressed && e.window.scancode == platform::scancode_escape) active.exit();
            break;
        case WK::RedrawRequested: {
            platform::Frame frame = setup->display.begin_frame();
            setup->gui.run_menu(common, frame, "title", [] {
                gui::style::HeaderBuilder::of("Skarvelons", gui::style::screen_title).add();
            });
            setup->window.pre_present_notify();
            // A failed presentation ends the loop without its error text reaching `result`.
            if (auto r = setup->display.finish_frame(frame); !r) active.exit();
            break;
        }
        default: break;
        }
    });
    if (!result) return std::unexpected(result.error());
    return {};
}

}  // namespace skarvelons::game
