#pragma once
// Captures this test process's log lines (debug and up) for inspection.

#include <mutex>
#include <string>

namespace lan_test {
// Everything logged since the last call.
std::string take_log();
}  // namespace lan_test
