/*
 * Makes a uniquely named directory with mkdtemp under the system temporary path, throwing if that
 * fails, and removes it recursively on destruction, ignoring any errors.
 */
#include "support/temp_dir.hpp"

#include <cstdlib>
#include <stdexcept>
#include <system_error>

namespace skarvelons::test {

TempDir::TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "skarvelons-test-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("cannot create temporary directory");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // Owner rights are added back first, so a test that took them away from the directory does not
    // stop remove_all.
    std::filesystem::permissions(path_, std::filesystem::perms::owner_all, std::filesystem::perm_options::add, ec);
    std::filesystem::remove_all(path_, ec);
}

}  // namespace skarvelons::test
