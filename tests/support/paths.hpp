#pragma once
#include <filesystem>
#include <string>

namespace skarvelons::test {
// Path of the built skarvelons executable.
std::string exe_path();
// Root of the source tree (for fixtures under tests/).
std::string source_dir();
// The running test's own folder for what it writes (screenshots, copies of
// the client), made on first use: test-output/<Suite>.<Test> under the
// working directory, so that tests running beside it never share a file.
std::filesystem::path output_dir();
// A file in it.
std::string output_file(const std::string& name);
}  // namespace skarvelons::test
