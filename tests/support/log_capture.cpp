#include "support/log_capture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <utility>

namespace skarvelons::test {

namespace {

// Every capturing logger stays to the end of the process, past the static
// destructors too: a thread of an earlier test (a runtime still winding
// down) may be inside one after its test put the previous one back.
const log::Logger* keep(std::unique_ptr<const log::Logger> logger) {
    static std::mutex* mutex = new std::mutex;
    static auto* kept = new std::vector<std::unique_ptr<const log::Logger>>;
    std::lock_guard lock(*mutex);
    kept->push_back(std::move(logger));
    return kept->back().get();
}

}  // namespace

LogCapture::LogCapture(std::string_view directives, log::Logger::Clock clock) : lines_(std::make_shared<Lines>()) {
    std::vector<std::string> warnings;
    log::Filter filter = log::Filter::parse(directives, warnings);
    for (const auto& w : warnings) ADD_FAILURE() << "log directives \"" << directives << "\": " << w;
    const log::Logger* logger = keep(std::make_unique<const log::Logger>(
        std::move(filter), false, std::move(clock), [lines = lines_](std::string_view line) {
            {
                std::lock_guard lock(lines->mutex);
                lines->lines.emplace_back(line);
            }
            lines->written.notify_all();
            return true;
        }));
    previous_ = log::replace(logger);
}

LogCapture::~LogCapture() {
    log::replace(previous_);
    take_lines();
}

std::vector<std::string> LogCapture::take_lines() {
    std::lock_guard lock(lines_->mutex);
    return std::exchange(lines_->lines, {});
}

std::string LogCapture::take() {
    std::string text;
    for (const auto& line : take_lines()) text += line;
    return text;
}

bool LogCapture::wait_for(std::string_view text, std::chrono::milliseconds limit) {
    std::unique_lock lock(lines_->mutex);
    return lines_->written.wait_for(lock, limit, [&] {
        return std::any_of(lines_->lines.begin(), lines_->lines.end(),
                           [&](const std::string& line) { return line.find(text) != std::string::npos; });
    });
}

}  // namespace skarvelons::test
