#pragma once
// The process-wide logger. Each module names its target, the module path
// under `skarvelons` ("skarvelons::net::server"), and logs through these
// functions; lines below the configured filter cost one check.
//
// The filter comes from SKARVELONS_LOG (directives such as
// "skarvelons=info,skarvelons::net=debug/pattern"), the colouring from
// SKARVELONS_LOG_STYLE (never, always, auto). Until `init_from_env` runs, the
// default filter "skarvelons=info" applies, without colour.

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelons::log {

enum class Level { Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };
// The most verbose level a directive lets through; Off lets nothing through.
enum class LevelFilter { Off = 0, Error = 1, Warn = 2, Info = 3, Debug = 4, Trace = 5 };

// "ERROR", "WARN", "INFO", "DEBUG", "TRACE".
std::string_view level_word(Level level);

// Whether a line of this level and target passes the filter.
bool enabled(Level level, std::string_view target);
// Formats and writes one line to standard error.
void write(Level level, std::string_view target, std::string_view message);

template <class... A>
void log(Level level, std::string_view target, fmt::format_string<A...> f, A&&... args) {
    if (enabled(level, target)) write(level, target, fmt::format(f, std::forward<A>(args)...));
}
template <class... A>
void error(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Error, target, f, std::forward<A>(args)...);
}
template <class... A>
void warn(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Warn, target, f, std::forward<A>(args)...);
}
template <class... A>
void info(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Info, target, f, std::forward<A>(args)...);
}
template <class... A>
void debug(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Debug, target, f, std::forward<A>(args)...);
}
template <class... A>
void trace(std::string_view target, fmt::format_string<A...> f, A&&... args) {
    log(Level::Trace, target, f, std::forward<A>(args)...);
}

// One filter directive: a module-path prefix (none: every module) and the
// most verbose level it lets through.
struct Directive {
    std::optional<std::string> path;
    LevelFilter level;
    friend bool operator==(const Directive&, const Directive&) = default;
};

class Filter {
public:
    // Parses comma-separated directives ("path=level", "level", "path"),
    // optionally followed by "/" and a text that messages must contain.
    // Each malformed directive is skipped and adds a warning text; with no
    // directive left, errors of every module pass.
    static Filter parse(std::string_view directives, std::vector<std::string>& warnings);

    // The directive with the longest path that is a prefix of the target
    // decides; a target no directive matches is dropped.
    bool enabled(Level level, std::string_view target) const;
    // Whether a formatted message passes the message pattern.
    bool matches(std::string_view message) const;
    // The most verbose level any directive lets through.
    LevelFilter max_level() const;
    // In matching order: longest path last.
    const std::vector<Directive>& directives() const { return directives_; }
    const std::optional<std::string>& pattern() const { return pattern_; }

private:
    std::vector<Directive> directives_;
    std::optional<std::string> pattern_;
};

enum class Style { Auto, Always, Never };
// Exactly "never" or "always"; anything else, or nothing, is auto.
Style parse_style(std::optional<std::string_view> value);

// "2025-03-14T09:26:53.589Z": UTC, always three fractional digits.
std::string format_timestamp(std::chrono::system_clock::time_point time);

// Appends one log line: "[", timestamp, " ", level word, "  ", module path,
// "]", " ", the message with every character below U+0020 escaped, "\n".
// Brackets are bright black and level words coloured when `colour` is set.
void format_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                 std::string_view module_path, std::string_view message, bool colour);

class Logger {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    // Writes one whole line; false when the write failed (the line is dropped).
    using Sink = std::function<bool(std::string_view line)>;

    Logger(Filter filter, bool colour, Clock clock, Sink sink);

    bool enabled(Level level, std::string_view target) const;
    void write(Level level, std::string_view target, std::string_view message) const;
    const Filter& filter() const { return filter_; }

private:
    Filter filter_;
    bool colour_;
    Clock clock_;
    Sink sink_;
};

// Writes a whole line to standard error in one call.
bool write_stderr(std::string_view line);

// Reads SKARVELONS_LOG (default "skarvelons=info"; unset or not UTF-8 means
// the default, a set value even empty replaces it) and SKARVELONS_LOG_STYLE,
// prints a warning line on standard error for each malformed directive, and
// installs the process logger writing to standard error.
void init_from_env();
// Installs the process logger; a second installation is a fatal error.
void install(std::unique_ptr<const Logger> logger);
// Puts `logger` (null: the default one) in place of the process logger and
// returns the one it replaced, for tests that capture or configure the log
// and put it back afterwards. Other threads may still be writing through the
// replaced one: the caller keeps both alive to the end of the process.
const Logger* replace(const Logger* logger);

}  // namespace skarvelons::log
