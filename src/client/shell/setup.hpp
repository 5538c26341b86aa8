#pragma once
// The client's graphics set-up: the window, its OpenGL context and the GUI,
// made once per client run on the main thread before the loop starts.

#include <expected>
#include <filesystem>
#include <string>

#include "client/gui/gui.hpp"
#include "client/platform/event_loop.hpp"
#include "client/platform/window.hpp"

namespace skarvelons::client::settings {
struct Config;
}

namespace skarvelons::client::shell {

struct GraphicsSetup {
    platform::GlDisplay display;
    platform::Window window;
    gui::Gui gui;
};

// Reads one value of the settings: the GUI scale of the accessibility
// settings. Every failure ends the client; the window may already be open
// when the GUI's fonts turn out to be missing.
std::expected<GraphicsSetup, std::string> setup_graphics(const platform::EventLoop& loop,
                                                         const std::filesystem::path& data_root,
                                                         const settings::Config& settings);

}  // namespace skarvelons::client::shell
