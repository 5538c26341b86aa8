#pragma once
// Captures this test process's log lines (debug and up) for inspection,
// from the first take_log() on.

#include <mutex>
#include <string>

namespace lan_test {
// Everything logged since the last call; the first call starts capturing.
std::string take_log();
}  // namespace lan_test
