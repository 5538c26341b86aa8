#include "support/paths.hpp"

namespace skarvelons::test {
std::string exe_path() { return SKARVELONS_EXE; }
std::string source_dir() { return SKARVELONS_SOURCE_DIR; }
}  // namespace skarvelons::test
