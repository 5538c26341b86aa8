#pragma once
// Facts fixed when the program was configured (cmake/build_info.cmake).

#include <string_view>

namespace skarvelons::build {
// The 40-digit commit hash; empty when the source was not a git checkout.
std::string_view git_hash();
// The tag at that commit; empty when there is none.
std::string_view git_tag();
// "1.4.3"
std::string_view version();
std::string_view compiler();
std::string_view target();
}  // namespace skarvelons::build
