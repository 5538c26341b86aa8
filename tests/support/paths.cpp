/*
 * Resolves paths for tests: the built executable and the source root come from compile-time
 * macros, and each running test gets its own output folder under the working directory.
 */
#include "support/paths.hpp"

#include <gtest/gtest.h>

namespace skarvelons::test {
std::string exe_path() { return SKARVELONS_EXE; }
std::string source_dir() { return SKARVELONS_SOURCE_DIR; }

std::filesystem::path output_dir() {
    const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
    const std::string name =
        info ? std::string(info->test_suite_name()) + "." + info->name() : std::string("outside-a-test");
    // A parameterised test's name holds '/'.
    std::string folder;
    // E.g. "Inst/Suite.Case/2" becomes "Inst-Suite.Case-2", one folder instead of nested ones.
    for (char c : name) folder.push_back(c == '/' ? '-' : c);
    const std::filesystem::path dir = std::filesystem::current_path() / "test-output" / folder;
    std::filesystem::create_directories(dir);
    return dir;
}

std::string output_file(const std::string& name) { return (output_dir() / name).string(); }
}  // namespace skarvelons::test
