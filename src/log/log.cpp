#include "log/log.hpp"

#include <cstdio>

namespace skarvelons::log {

// Placeholder until the configurable logger lands: info and above, plain lines.
bool enabled(Level level, std::string_view) { return level <= Level::Info; }

void write(Level level, std::string_view target, std::string_view message) {
    static constexpr const char* words[] = {"", "ERROR", "WARN", "INFO", "DEBUG", "TRACE"};
    fmt::print(stderr, "[{} {}] {}\n", words[static_cast<int>(level)], target, message);
}

}  // namespace skarvelons::log
