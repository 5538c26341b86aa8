/*
 * Tests logging at three layers: formatting of timestamps and lines, the filter text that decides
 * which levels, module paths and messages pass, and loggers that join a filter to an injected
 * clock and line sink. Every expected line is built on fixed_time, so the output is fully fixed
 * and can be compared byte for byte. The last test drives the process-wide logger through the
 * support capture, which replaces it while the capture lives and restores it afterwards.
 */
#include "log/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "support/log_capture.hpp"

namespace skarvelons::log {
namespace {

using namespace std::chrono;

// 2025-03-14T09:26:53.589Z
const system_clock::time_point fixed_time =
    sys_days{year{2025} / March / 14} + hours{9} + minutes{26} + seconds{53} + milliseconds{589};

// Warnings are thrown away here; the parsing test keeps them to count.
Filter parse(std::string_view filter_text) {
    std::vector<std::string> warnings;
    return Filter::parse(filter_text, warnings);
}

// A logger writing into a vector of lines with a fixed clock.
struct Captured {
    std::vector<std::string> lines;
    // The clock always returns fixed_time, and the sink stores each line and returns true to
    // report success.
    Logger logger(std::string_view filter_text, bool colour = false) {
        return Logger(parse(filter_text), colour, [] { return fixed_time; }, [this](std::string_view line) {
            lines.emplace_back(line);
            return true;
        });
    }
};

TEST(LogFormat, Timestamps) {
    EXPECT_EQ(format_timestamp(fixed_time), "2025-03-14T09:26:53.589Z");
    // A leap day and the last second of a day check that the calendar date is carried correctly,
    // and the zero time point gives the epoch.
    EXPECT_EQ(format_timestamp(sys_days{year{2024} / February / 29} + hours{23} + minutes{59} + seconds{59}),
              "2024-02-29T23:59:59.000Z");
    EXPECT_EQ(format_timestamp(system_clock::time_point{}), "1970-01-01T00:00:00.000Z");
    // Sub-millisecond parts are cut, not rounded.
    EXPECT_EQ(format_timestamp(sys_days{year{2000} / January / 1} + microseconds{999}), "2000-01-01T00:00:00.000Z");
    EXPECT_EQ(format_timestamp(sys_days{year{2000} / January / 1} + milliseconds{7}), "2000-01-01T00:00:00.007Z");
}

TEST(LogFormat, PlainLines) {
    struct Case {
        Level level;
        std::string path;
        std::string message;
        std::string line;
    };
    // The level word is always followed by two spaces, whatever its length, so an empty path
    // leaves two spaces before the bracket. Tab, newline and other control bytes are escaped,
    // while quotes, backslashes and valid UTF-8 pass through unchanged.
    const Case cases[] = {
        {Level::Info, "skarvelons::net::server", "hello\tworld",
         "[2025-03-14T09:26:53.589Z INFO  skarvelons::net::server] hello\\tworld\n"},
        {Level::Error, "skarvelons", "failed: a\nb", "[2025-03-14T09:26:53.589Z ERROR  skarvelons] failed: a\\nb\n"},
        {Level::Warn, "x", "\x1b[2J", "[2025-03-14T09:26:53.589Z WARN  x] \\u{1b}[2J\n"},
        {Level::Debug, "", "no path", "[2025-03-14T09:26:53.589Z DEBUG  ] no path\n"},
        {Level::Trace, "t", "\"quoted\" \\ \xc3\xa9 \x7f", "[2025-03-14T09:26:53.589Z TRACE  t] \"quoted\" \\ \xc3\xa9 \\u{7f}\n"},
    };
    for (const auto& c : cases) {
        std::string out;
        format_line(out, fixed_time, c.level, c.path, c.message, false);
        EXPECT_EQ(out, c.line);
    }
}

TEST(LogFormat, ColouredLine) {
    std::string out;
    format_line(out, fixed_time, Level::Error, "skarvelons", "boom", true);
    // Only the brackets and the level word are wrapped in escape sequences, each closed by a
    // reset; the timestamp, path and message stay plain.
    EXPECT_EQ(out,
              "\x1b[90m[\x1b[0m2025-03-14T09:26:53.589Z \x1b[1;31mERROR\x1b[0m  skarvelons\x1b[90m]\x1b[0m boom\n");
    struct Case {
        Level level;
        std::string word;
    };
    for (auto [level, word] : {Case{Level::Warn, "\x1b[33mWARN\x1b[0m"}, Case{Level::Info, "\x1b[32mINFO\x1b[0m"},
                               Case{Level::Debug, "\x1b[34mDEBUG\x1b[0m"}, Case{Level::Trace, "\x1b[36mTRACE\x1b[0m"}}) {
        std::string line;
        format_line(line, fixed_time, level, "m", "x", true);
        // For the other levels only the wrapped word is checked, with one space before it and two
        // spaces after.
        EXPECT_NE(line.find(" " + word + "  m"), std::string::npos) << line;
    }
}

// The cases show the rules. A bare level sets the default directive, with no path. A bare path, or
// a path followed by an empty level, means Trace. Whitespace is trimmed and level names ignore
// case. Each malformed directive adds one warning and is dropped. A default Error directive
// appears only when no directive survives, so "a=loud" gives it, but "a=loud,b=info" gives b
// alone.
TEST(LogFilter, Parsing) {
    struct Case {
        std::string filter_text;
        std::vector<Directive> directives;  // in matching order
        std::size_t warnings;
    };
    using L = LevelFilter;
    // The expected directives put the default first and then paths from shortest to longest,
    // whatever order they were written in.
    const Case cases[] = {
        {"skarvelons=info", {{"skarvelons", L::Info}}, 0},
        {"debug", {{std::nullopt, L::Debug}}, 0},
        {"", {{std::nullopt, L::Error}}, 0},
        {" , ,", {{std::nullopt, L::Error}}, 0},
        {"skarvelons", {{"skarvelons", L::Trace}}, 0},
        {"skarvelons=", {{"skarvelons", L::Trace}}, 0},
        {"OFF", {{std::nullopt, L::Off}}, 0},
        {" skarvelons::net = Debug , warn ", {{std::nullopt, L::Warn}, {"skarvelons::net", L::Debug}}, 0},
        {"a=loud,b=info", {{"b", L::Info}}, 1},
        {"a=b=c,info", {{std::nullopt, L::Info}}, 1},
        {"a=loud", {{std::nullopt, L::Error}}, 1},
        {"skarvelons=info/a/b", {{std::nullopt, L::Error}}, 1},
        {"skarvelons::net::server=trace,skarvelons=warn,skarvelons::net=off",
         {{"skarvelons", L::Warn}, {"skarvelons::net", L::Off}, {"skarvelons::net::server", L::Trace}},
         0},
    };
    for (const auto& c : cases) {
        std::vector<std::string> warnings;
        Filter f = Filter::parse(c.filter_text, warnings);
        EXPECT_EQ(f.directives(), c.directives) << c.filter_text;
        EXPECT_EQ(warnings.size(), c.warnings) << c.filter_text;
    }
}

TEST(LogFilter, Matching) {
    struct Case {
        std::string filter_text;
        Level level;
        std::string target;
        bool passes;
    };
    // With no default directive, a target that no path covers is refused even at Error, as with
    // asio below.
    const Case cases[] = {
        {"skarvelons=info", Level::Info, "skarvelons::net::server", true},
        {"skarvelons=info", Level::Warn, "skarvelons", true},
        {"skarvelons=info", Level::Debug, "skarvelons::net", false},
        {"skarvelons=info", Level::Error, "asio", false},
        {"debug", Level::Debug, "ngtcp2", true},
        {"debug", Level::Trace, "skarvelons", false},
        {"", Level::Error, "anything", true},
        {"", Level::Warn, "skarvelons", false},
        {"off", Level::Error, "skarvelons", false},
        // The longest matching path decides, whatever the order given.
        {"skarvelons::net=debug,skarvelons=warn", Level::Debug, "skarvelons::net::klev", true},
        {"skarvelons::net=debug,skarvelons=warn", Level::Info, "skarvelons::world", false},
        {"skarvelons=warn,skarvelons::net=off", Level::Error, "skarvelons::net", false},
        {"skarvelons=warn,skarvelons::net=off", Level::Error, "skarvelons::game", true},
        {"warn,skarvelons=trace", Level::Warn, "other", true},
        {"warn,skarvelons=trace", Level::Info, "other", false},
    };
    for (const auto& c : cases) {
        // For example, with "skarvelons=warn,skarvelons::net=off", an Error on skarvelons::net
        // meets both paths, and the longer one, off, refuses it.
        EXPECT_EQ(parse(c.filter_text).enabled(c.level, c.target), c.passes) << c.filter_text << " " << c.target;
    }
}

TEST(LogFilter, MaxLevelAndPattern) {
    EXPECT_EQ(parse("skarvelons=info").max_level(), LevelFilter::Info);
    // max_level is the most verbose level across all directives, the default included, so one
    // trace directive makes it Trace.
    EXPECT_EQ(parse("a=warn,b=trace,error").max_level(), LevelFilter::Trace);
    EXPECT_EQ(parse("off").max_level(), LevelFilter::Off);

    // Text after the slash becomes the message pattern, and messages are passed only when they
    // match it. A filter with no pattern lets every message through.
    Filter f = parse("skarvelons=info/client");
    EXPECT_EQ(f.pattern(), "client");
    EXPECT_TRUE(f.matches("client count = 2"));
    EXPECT_FALSE(f.matches("server started"));
    EXPECT_TRUE(parse("info").matches("anything"));
}

TEST(LogStyle, Values) {
    // Only the exact lowercase words are recognised; a capitalised word, an empty string or no
    // value at all falls back to Auto.
    EXPECT_EQ(parse_style("never"), Style::Never);
    EXPECT_EQ(parse_style("always"), Style::Always);
    EXPECT_EQ(parse_style("auto"), Style::Auto);
    EXPECT_EQ(parse_style("Never"), Style::Auto);
    EXPECT_EQ(parse_style(""), Style::Auto);
    EXPECT_EQ(parse_style(std::nullopt), Style::Auto);
}

TEST(Logger, WritesFilteredLinesWithItsClock) {
    Captured cap;
    Logger logger = cap.logger("skarvelons=info/count");
    logger.write(Level::Info, "skarvelons::net::server", "client count = 3");
    logger.write(Level::Info, "skarvelons::net::server", "started");  // pattern refuses
    logger.write(Level::Debug, "skarvelons::net::server", "client count = 4");  // level refuses
    logger.write(Level::Error, "other", "client count = 5");  // no directive matches
    ASSERT_EQ(cap.lines.size(), 1u);
    EXPECT_EQ(cap.lines[0], "[2025-03-14T09:26:53.589Z INFO  skarvelons::net::server] client count = 3\n");
    // enabled takes no message, so it answers from the level and target alone.
    EXPECT_TRUE(logger.enabled(Level::Warn, "skarvelons"));
    EXPECT_FALSE(logger.enabled(Level::Debug, "skarvelons"));
}

TEST(Logger, FailedWriteIsDropped) {
    int calls = 0;
    // A sink that returns false is still called for every later line: the failed line is lost
    // rather than retried, and the logger does not switch itself off.
    Logger logger(parse("info"), false, [] { return fixed_time; }, [&](std::string_view) {
        ++calls;
        return false;
    });
    logger.write(Level::Info, "a", "one");
    logger.write(Level::Info, "a", "two");
    EXPECT_EQ(calls, 2);
}

// A test's capture takes the process log at its own levels, lines on the
// fast path included, and the logger from before is back after it, however
// captures nest.
TEST(ProcessLogger, CapturesNestAndPutTheLoggerBeforeBack) {
    constexpr std::string_view target = "skarvelons::log::test";
    // The state before the test is recorded so the final check holds whatever the process filter
    // is.
    const bool debug_before = enabled(Level::Debug, target);
    {
        test::LogCapture outer("skarvelons=info", [] { return fixed_time; });
        EXPECT_FALSE(enabled(Level::Debug, target));
        {
            test::LogCapture inner("skarvelons=trace", [] { return fixed_time; });
            EXPECT_TRUE(enabled(Level::Trace, target));
            // Arguments are formatted into the braces before the line is captured.
            trace(target, "inner {}", 1);
            EXPECT_EQ(inner.take(), "[2025-03-14T09:26:53.589Z TRACE  skarvelons::log::test] inner 1\n");
        }
        EXPECT_FALSE(enabled(Level::Debug, target));
        // This line falls below the outer capture's level, so take returns only the info line.
        debug(target, "below the outer level");
        info(target, "outer {}", 2);
        EXPECT_EQ(outer.take(), "[2025-03-14T09:26:53.589Z INFO  skarvelons::log::test] outer 2\n");
    }
    EXPECT_EQ(enabled(Level::Debug, target), debug_before);
}

}  // namespace
}  // namespace skarvelons::log
