#pragma once
#include <string>

namespace skarvelons::test {
// Path of the built skarvelons executable.
std::string exe_path();
// Root of the source tree (for fixtures under tests/).
std::string source_dir();
}  // namespace skarvelons::test
