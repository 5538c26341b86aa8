#pragma once
// The graphical client until its screens exist: the window with its GUI
// showing one page, until the window is closed or Escape is pressed.

#include <expected>
#include <filesystem>
#include <string>

namespace skarvelons::game {

// The folder of the running executable (symbolic links resolved).
std::expected<std::filesystem::path, std::string> data_root();

// The GUI scale comes from the settings file in the data folder, if there is one.
std::expected<void, std::string> run_window_client(const std::filesystem::path& data_root);

}  // namespace skarvelons::game
