#pragma once
// The process logger, taken over by a test: while a LogCapture lives, the
// process logs through a logger of its own (its filter, its clock, no colour)
// that keeps the lines; then the logger from before is back, so that what one
// test sets up never reaches the tests after it.

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "log/log.hpp"

namespace skarvelons::test {

class LogCapture {
public:
    // `directives` as in SKARVELONS_LOG; lines are stamped by `clock`.
    explicit LogCapture(std::string_view directives = "skarvelons=info",
                        log::Logger::Clock clock = std::chrono::system_clock::now);
    ~LogCapture();
    LogCapture(const LogCapture&) = delete;
    LogCapture& operator=(const LogCapture&) = delete;

    // The whole lines written since the last take, each ending in "\n".
    std::vector<std::string> take_lines();
    // The same, as one text.
    std::string take();
    // Waits until a line not yet taken contains `text`; false when `limit`
    // passed first. For lines that other threads write.
    bool wait_for(std::string_view text, std::chrono::milliseconds limit = std::chrono::seconds(20));

private:
    struct Lines {
        std::mutex mutex;
        std::condition_variable written;
        std::vector<std::string> lines;
    };
    std::shared_ptr<Lines> lines_;
    const log::Logger* previous_;
};

}  // namespace skarvelons::test
