#pragma once
// Captures this test process's log lines (debug and up) for inspection,
// from the first take_log() on. One logger per process: every test that
// reads the log takes it from here.

#include <string>

namespace skarvelons::test {
// Everything logged since the last call; the first call starts capturing.
std::string take_log();
}  // namespace skarvelons::test
