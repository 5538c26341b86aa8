/*
 * Captures log output for the LAN discovery tests: a global gtest environment installs, before any
 * test runs, a logger filtered to skarvelons at debug level whose sink appends each line to one
 * shared string.
 */
#include "log_capture.hpp"

#include "log/log.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace lan_test {
namespace {
std::mutex mutex;
std::string captured;

class Install : public testing::Environment {
public:
    void SetUp() override {
        using namespace skarvelons::log;
        std::vector<std::string> warnings;
        install(std::make_unique<const Logger>(
            Filter::parse("skarvelons=debug", warnings), false, [] { return std::chrono::system_clock::now(); },
            [](std::string_view line) {
                std::lock_guard lock(mutex);
                captured.append(line);
                return true;
            }));
    }
};
// Registered during static initialisation, so gtest calls SetUp once before the first test; gtest
// owns the environment.
const auto* env = testing::AddGlobalTestEnvironment(new Install);
}  // namespace

std::string take_log() {
    std::lock_guard lock(mutex);
    // Swapping under the lock empties the buffer, so each call returns only what was logged since
    // the previous one.
    return std::exchange(captured, {});
}
}  // namespace lan_test
