#include "support/log_capture.hpp"

#include "log/log.hpp"

#include <memory>
#include <mutex>
#include <utility>
#include <vector>

namespace skarvelons::test {
namespace {
std::mutex mutex;
std::string captured;

// Installed by the first take_log() of a test, not for the whole test
// executable: other tests in it install loggers of their own.
void install_capture() {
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
}  // namespace

std::string take_log() {
    static std::once_flag installed;
    std::call_once(installed, install_capture);
    std::lock_guard lock(mutex);
    return std::exchange(captured, {});
}
}  // namespace skarvelons::test
