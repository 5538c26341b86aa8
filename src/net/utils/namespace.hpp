#pragma once
// Code under `skarvelons::net` writes `utils::X` for the program's general
// utilities (`skarvelons::utils`). Once `skarvelons::net::utils` exists, that
// name means this namespace instead, so it answers for those as well: a
// qualified name not found here is looked up in `skarvelons::utils`.
// Every header that opens `skarvelons::net::utils` includes this one.

namespace skarvelons::utils {}

namespace skarvelons::net::utils {
using namespace skarvelons::utils;
}  // namespace skarvelons::net::utils
