/*
 * Creates the window with its GL context, then the GUI over them at the settings' GUI scale, and
 * moves all three into one GraphicsSetup. The first failure's text is passed on unchanged.
 */
#include "client/shell/setup.hpp"

#include "client/settings/config.hpp"

namespace skarvelons::client::shell {

std::expected<GraphicsSetup, std::string> setup_graphics(const platform::EventLoop& loop,
                                                         const std::filesystem::path& data_root,
                                                         const settings::Config& settings) {
    auto graphics = platform::create_window_and_context(loop);
    if (!graphics) return std::unexpected(graphics.error());
    auto gui = gui::Gui::try_new(graphics->display, graphics->window, data_root, settings.accessibility.gui_scale());
    // On a GUI failure, the window and display made above are destroyed when `graphics` goes out
    // of scope on return.
    if (!gui) return std::unexpected(gui.error());
    return GraphicsSetup{std::move(graphics->display), std::move(graphics->window), std::move(*gui)};
}

}  // namespace skarvelons::client::shell
