#pragma once
// The data root: the folder of the running executable, found through the
// file the process was loaded from, so a symbolic link to the executable
// finds the folder of its target. Not the working directory.

#include <expected>
#include <filesystem>
#include <string>

namespace skarvelons::client::shell::filesystem {

// Error: "cannot get path of executable: " and the system's text.
std::expected<std::filesystem::path, std::string> data_root();

// The folder of an executable's path; a path with nothing to remove stays.
std::filesystem::path folder_of(const std::filesystem::path& executable);

}  // namespace skarvelons::client::shell::filesystem
