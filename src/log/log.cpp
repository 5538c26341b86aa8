/*
 * Implements the process logger: it parses filter directives, formats lines and chooses which
 * logger the free functions write through. Filter::parse produces path-level pairs sorted shortest
 * path first, and Filter::enabled walks them from the back so that the longest matching prefix
 * decides. The free functions read an atomic pointer to the installed logger and fall back to a
 * static default. An atomic maximum level lets enabled reject overly verbose lines before the
 * logger is consulted.
 */
#include "log/log.hpp"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include "utils/escape/escape.hpp"
#include "utils/terminal/terminal.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::log {

namespace {

// Used for the fallback logger, and by init_from_env when SKARVELONS_LOG is unset or not valid
// UTF-8.
constexpr std::string_view default_filter = "skarvelons=info";

std::string_view trim(std::string_view s) {
    // Only ASCII whitespace is trimmed; every other byte is kept.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
    while (!s.empty() && blank(s.front())) s.remove_prefix(1);
    while (!s.empty() && blank(s.back())) s.remove_suffix(1);
    return s;
}

std::optional<LevelFilter> parse_level(std::string_view s) {
    static constexpr std::pair<std::string_view, LevelFilter> names[] = {
        {"off", LevelFilter::Off},     {"error", LevelFilter::Error}, {"warn", LevelFilter::Warn},
        {"info", LevelFilter::Info},   {"debug", LevelFilter::Debug}, {"trace", LevelFilter::Trace},
    };
    for (auto [name, level] : names) {
        // The sizes must match first, so "warning" fails. Uppercase ASCII in s is lowered before
        // it is compared with the lowercase names, so "WARN" and "Warn" both give Warn.
        if (s.size() == name.size() && std::equal(s.begin(), s.end(), name.begin(), [](char a, char b) {
                return (a >= 'A' && a <= 'Z' ? char(a - 'A' + 'a') : a) == b;
            })) {
            return level;
        }
    }
    return std::nullopt;
}

std::string_view level_colour(Level level) {
    namespace sgr = utils::terminal::sgr;
    switch (level) {
        case Level::Error: return sgr::bold_red;
        case Level::Warn: return sgr::yellow;
        case Level::Info: return sgr::green;
        case Level::Debug: return sgr::blue;
        case Level::Trace: return sgr::cyan;
    }
    return {};
}

}  // namespace

std::string_view level_word(Level level) {
    switch (level) {
        case Level::Error: return "ERROR";
        case Level::Warn: return "WARN";
        case Level::Info: return "INFO";
        case Level::Debug: return "DEBUG";
        case Level::Trace: return "TRACE";
    }
    return "?";
}

Filter Filter::parse(std::string_view directives, std::vector<std::string>& warnings) {
    Filter filter;
    std::string_view mods = directives;
    // Everything after the first slash is the message pattern. A second slash drops the pattern
    // and all directives with one warning, so "a=debug/x/y" ends up passing errors only.
    if (auto slash = directives.find('/'); slash != std::string_view::npos) {
        mods = directives.substr(0, slash);
        std::string_view pattern = directives.substr(slash + 1);
        if (pattern.find('/') != std::string_view::npos) {
            warnings.push_back(fmt::format("invalid logging directive '{}', ignoring it (too many '/'s)", directives));
            mods = {};
        } else {
            filter.pattern_ = std::string(pattern);
        }
    }

    for (std::size_t start = 0;;) {
        auto comma = mods.find(',', start);
        // Without a comma, substr takes the rest of the text. For "a, b" the first item is "a";
        // then start becomes 2 and the second item is trim(" b"), which gives "b".
        std::string_view item = trim(mods.substr(start, comma == std::string_view::npos ? comma : comma - start));
        // Empty items, from ",," or a trailing comma, are skipped without a warning.
        if (!item.empty()) {
            auto eq = item.find('=');
            if (eq == std::string_view::npos) {
                // A lone word that names a level applies to every module ("debug" gives {none,
                // Debug}). Any other lone word is a path allowed at every level.
                if (auto level = parse_level(item)) {
                    filter.directives_.push_back({std::nullopt, *level});
                } else {
                    filter.directives_.push_back({std::string(item), LevelFilter::Trace});
                }
            } else {
                std::string_view path = trim(item.substr(0, eq));
                std::string_view value = trim(item.substr(eq + 1));
                // For "a=b=c" the value contains another '=', so the item is skipped with a
                // warning.
                if (value.find('=') != std::string_view::npos) {
                    warnings.push_back(fmt::format("invalid logging directive '{}', ignoring it", item));
                } else if (value.empty()) {
                    filter.directives_.push_back({std::string(path), LevelFilter::Trace});
                } else if (auto level = parse_level(value)) {
                    filter.directives_.push_back({std::string(path), *level});
                } else {
                    warnings.push_back(fmt::format("invalid logging directive '{}', ignoring it", value));
                }
            }
        }
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }

    if (filter.directives_.empty()) {
        // When nothing usable is left (empty text, or every item malformed), errors from all
        // modules pass.
        filter.directives_.push_back({std::nullopt, LevelFilter::Error});
    }
    // Shortest paths first; matching walks from the back so the longest wins.
    std::stable_sort(filter.directives_.begin(), filter.directives_.end(), [](const Directive& a, const Directive& b) {
        return (a.path ? a.path->size() : 0) < (b.path ? b.path->size() : 0);
    });
    return filter;
}

bool Filter::enabled(Level level, std::string_view target) const {
    for (auto it = directives_.rbegin(); it != directives_.rend(); ++it) {
        // The prefix test is plain text, so the path "skarvelons::net" also matches the target
        // "skarvelons::network".
        if (!it->path || target.starts_with(*it->path)) {
            // Levels compare by number: Off is 0, so nothing passes it, and Trace is 5, so every
            // level passes it.
            return static_cast<int>(level) <= static_cast<int>(it->level);
        }
    }
    return false;
}

bool Filter::matches(std::string_view message) const {
    return !pattern_ || message.find(*pattern_) != std::string_view::npos;
}

LevelFilter Filter::max_level() const {
    LevelFilter max = LevelFilter::Off;
    // Depends on the numbering, with Off lowest and Trace highest; the result feeds the global
    // fast check.
    for (const auto& d : directives_) max = std::max(max, d.level);
    return max;
}

Style parse_style(std::optional<std::string_view> value) {
    // A nullopt equals neither string, so it falls through to Auto. The comparison is
    // case-sensitive, so "Never" also gives Auto.
    if (value == "never") return Style::Never;
    if (value == "always") return Style::Always;
    return Style::Auto;
}

std::string format_timestamp(std::chrono::system_clock::time_point time) {
    using namespace std::chrono;
    // Floors to milliseconds and then to the day, so the time of day is the remainder. floor
    // rather than truncation keeps times before the epoch on the right day.
    auto ms = floor<milliseconds>(time);
    auto day = floor<days>(ms);
    year_month_day ymd{day};
    hh_mm_ss hms{ms - day};
    return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", static_cast<int>(ymd.year()),
                       static_cast<unsigned>(ymd.month()), static_cast<unsigned>(ymd.day()), hms.hours().count(),
                       hms.minutes().count(), hms.seconds().count(), hms.subseconds().count());
}

void format_line(std::string& out, std::chrono::system_clock::time_point time, Level level,
                 std::string_view module_path, std::string_view message, bool colour) {
    using utils::terminal::append_painted;
    namespace sgr = utils::terminal::sgr;
    append_painted(out, "[", sgr::bright_black, colour);
    out += format_timestamp(time);
    out += ' ';
    append_painted(out, level_word(level), level_colour(level), colour);
    out += "  ";
    out += module_path;
    append_painted(out, "]", sgr::bright_black, colour);
    out += ' ';
    out += utils::escape::escape(message, utils::escape::log_selection);
    out += '\n';
}

Logger::Logger(Filter filter, bool colour, Clock clock, Sink sink)
    : filter_(std::move(filter)), colour_(colour), clock_(std::move(clock)), sink_(std::move(sink)) {}

bool Logger::enabled(Level level, std::string_view target) const { return filter_.enabled(level, target); }

void Logger::write(Level level, std::string_view target, std::string_view message) const {
    // Both checks run here because write can be called without enabled; the pattern is tested
    // against the formatted message.
    if (!filter_.enabled(level, target) || !filter_.matches(message)) return;
    std::string line;
    // The 64 bytes leave room for the brackets, timestamp, level word and spacing.
    line.reserve(64 + target.size() + message.size());
    format_line(line, clock_(), level, target, message, colour_);
    sink_(line);  // a failed write drops the line
}

bool write_stderr(std::string_view line) {
    // One call per line: stdio locks the stream, so threads never interleave.
    return std::fwrite(line.data(), 1, line.size(), stderr) == line.size();
}

namespace {

// Null until install or replace stores a logger; current() falls back to the default logger
// meanwhile.
std::atomic<const Logger*> installed{nullptr};
// Starts at Info to match the default filter. install and replace set it to the filter's maximum,
// so one relaxed load rejects lines more verbose than any directive allows.
std::atomic<int> max_level{static_cast<int>(LevelFilter::Info)};

const Logger& default_logger() {
    // A static local, initialised once even if the first calls are concurrent. The default text
    // parses cleanly, so the warnings are discarded.
    static const Logger logger = [] {
        std::vector<std::string> warnings;
        return Logger(Filter::parse(default_filter, warnings), false, std::chrono::system_clock::now, write_stderr);
    }();
    return logger;
}

const Logger& current() {
    // The acquire load pairs with the acq_rel exchanges, so a thread that sees the pointer also
    // sees the fully built logger.
    const Logger* logger = installed.load(std::memory_order_acquire);
    return logger ? *logger : default_logger();
}

}  // namespace

bool enabled(Level level, std::string_view target) {
    if (static_cast<int>(level) > max_level.load(std::memory_order_relaxed)) return false;
    return current().enabled(level, target);
}

void write(Level level, std::string_view target, std::string_view message) { current().write(level, target, message); }

void install(std::unique_ptr<const Logger> logger) {
    int level = static_cast<int>(logger->filter().max_level());
    const Logger* expected = nullptr;
    // Lives for the rest of the process: other threads may hold a reference.
    if (!installed.compare_exchange_strong(expected, logger.get(), std::memory_order_acq_rel)) {
        std::fputs("fatal: logger already installed\n", stderr);
        std::abort();
    }
    // Ownership passes to the atomic pointer, and the logger is never deleted.
    logger.release();
    max_level.store(level, std::memory_order_relaxed);
}

const Logger* replace(const Logger* logger) {
    const Logger* previous = installed.exchange(logger, std::memory_order_acq_rel);
    // With null, the default logger's filter (info) sets the fast check.
    max_level.store(static_cast<int>((logger ? *logger : default_logger()).filter().max_level()),
                    std::memory_order_relaxed);
    return previous;
}

void init_from_env() {
    auto directives = utils::terminal::process_env("SKARVELONS_LOG");
    // Invalid UTF-8 counts as unset. A set but empty value still replaces the default and, with no
    // directives, lets only errors through.
    if (directives && !utils::utf8::is_valid(*directives)) directives.reset();
    std::vector<std::string> warnings;
    Filter filter = Filter::parse(directives ? std::string_view(*directives) : default_filter, warnings);
    // Warnings go straight to standard error, because the logger is not installed yet.
    for (const auto& w : warnings) write_stderr("warning: " + w + "\n");

    auto style_var = utils::terminal::process_env("SKARVELONS_LOG_STYLE");
    if (style_var && !utils::utf8::is_valid(*style_var)) style_var.reset();
    Style style = parse_style(style_var ? std::optional<std::string_view>(*style_var) : std::nullopt);
    // Always keeps colour and Never drops it. Auto asks decide_auto_style, using the environment
    // and whether standard error is a terminal.
    bool keep = style == Style::Always ||
                (style == Style::Auto && utils::terminal::decide_auto_style(utils::terminal::process_env,
                                                                            utils::terminal::stderr_is_terminal()));
    // Colour needs both: pieces carrying escapes at all, and the writer keeping them.
    bool colour = keep && utils::terminal::colours_enabled();
    // install aborts if a logger is already in place, so this call can succeed only while the slot
    // is empty.
    install(std::make_unique<const Logger>(std::move(filter), colour, std::chrono::system_clock::now, write_stderr));
}

}  // namespace skarvelons::log
