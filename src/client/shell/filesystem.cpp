/*
 * Finds the data root by reading the /proc/self/exe link and taking the folder of the path it
 * names.
 */
#include "client/shell/filesystem.hpp"

#include <system_error>

namespace skarvelons::client::shell::filesystem {

std::filesystem::path folder_of(const std::filesystem::path& executable) {
    // For example /opt/game/client gives /opt/game, while / or an empty path has no relative part
    // and is returned unchanged.
    if (!executable.has_relative_path()) return executable;
    return executable.parent_path();
}

std::expected<std::filesystem::path, std::string> data_root() {
    std::error_code ec;
    auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (ec) return std::unexpected("cannot get path of executable: " + ec.message());
    return folder_of(exe);
}

}  // namespace skarvelons::client::shell::filesystem
