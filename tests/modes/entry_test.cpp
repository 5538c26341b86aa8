// The real executable: exit statuses, what reaches standard output and
// standard error, and the log line format of a mode's error.

#include <gtest/gtest.h>

#include <regex>

#include "support/process.hpp"

namespace skarvelons {
namespace {

using test::run_skarvelons;
using Env = std::map<std::string, std::optional<std::string>>;

// An environment without colour or logging settings of its own.
Env plain_env(Env extra = {}) {
    // Every colour and logging variable is mapped to no value, so the children's output does not
    // change with the settings of the environment that runs the tests.
    Env env{{"SKARVELONS_LOG", std::nullopt}, {"SKARVELONS_LOG_STYLE", std::nullopt},
            {"CLICOLOR_FORCE", std::nullopt}, {"NO_COLOR", std::nullopt},
            {"CLICOLOR", std::nullopt},       {"CI", std::nullopt}};
    // Extra entries replace the defaults. For example, {{"SKARVELONS_LOG", "trace"}} sets that one
    // variable and leaves the others without a value.
    for (auto& [k, v] : extra) env[k] = v;
    return env;
}

// This matches only the bracket and the millisecond UTC timestamp with its trailing space. The
// rest of the line is compared exactly by the caller.
const std::regex timestamp_prefix(R"(^\[\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z )");

// Checks one error line under the module path "skarvelons", returns the message.
void expect_error_line(const std::string& err, const std::string& message) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(err, m, timestamp_prefix)) << err;
    // The whole remainder must match, down to the single newline, so standard error holds one line
    // and nothing else.
    EXPECT_EQ(err.substr(m.length()), "ERROR  skarvelons] " + message + "\n");
}

TEST(Entry, HelpAndVersion) {
    struct Case {
        std::vector<std::string> args;
        std::string text;
    };
    const Case cases[] = {
        {{"--help"}, "A simple free-as-in-freedom multiplayer game."},
        {{"--version"}, "1.4.3"},
        {{"server", "--help"}, "The path of the certificate chain in PEM format"},
        {{"save-blocks", "--help"}, "Path of the output image file of the blocks in the world"},
        {{"help", "play"}, "Plays singleplayer rather than multiplayer"},
    };
    // Help and version go to standard output with status 0 and leave standard error empty. "help
    // play" prints the same text as "play --help".
    for (const auto& c : cases) {
        auto r = run_skarvelons(c.args, plain_env());
        EXPECT_EQ(r.status, 0) << c.args.front();
        EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
        EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(run_skarvelons({"--version"}, plain_env()).out, "skarvelons 1.4.3\n");
}

TEST(Entry, UsageErrorsExitWithTwoBeforeAnyLogLine) {
    const std::vector<std::vector<std::string>> cases = {
        {"save-blocks", "a", "b"}, {"info", "-p", "1"}, {"play", "-s", "10.0.0.1"}, {"--bogus"}, {"server", "-p", "65536"},
    };
    for (const auto& args : cases) {
        // Logging is set to trace here, yet no log line may appear, because these errors come
        // before any log output.
        auto r = run_skarvelons(args, plain_env({{"SKARVELONS_LOG", "trace"}}));
        EXPECT_EQ(r.status, 2) << args.front();
        EXPECT_EQ(r.out, "");
        EXPECT_TRUE(r.err.starts_with("error: ")) << r.err;
        // A log line would contain the module path and a closing bracket, so its absence shows
        // that only the usage message was printed.
        EXPECT_EQ(r.err.find("skarvelons]"), std::string::npos) << r.err;
    }
}

TEST(Entry, InfoPrintsTheBuildRecord) {
    auto r = run_skarvelons({"info"}, plain_env());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The fields come in a fixed order, each as a label and a value on its own line.
    EXPECT_TRUE(r.out.starts_with("Name: Skarvelons\nDescription: A simple free-as-in-freedom multiplayer game.\n"
                                  "Version: v1.4.3\nAuthors: "))
        << r.out;
    for (const char* label : {"\nSource URL: ", "\nBuild Notes: "}) {
        EXPECT_NE(r.out.find(label), std::string::npos) << label;
    }
    // The build has no main address: its optional line is left out.
    EXPECT_EQ(r.out.find("Main URL:"), std::string::npos) << r.out;
}

TEST(Entry, InfoLabelsAreYellowWhenColourIsForced) {
    auto r = run_skarvelons({"info"}, plain_env({{"CLICOLOR_FORCE", "1"}}));
    EXPECT_EQ(r.status, 0);
    // When colour is forced, each label is wrapped in escape sequences, while the value after it
    // stays plain.
    EXPECT_TRUE(r.out.starts_with("\x1b[33mName:\x1b[0m Skarvelons\n")) << r.out;
    // NO_COLOR alone switches colours off.
    auto plain = run_skarvelons({"info"}, plain_env({{"NO_COLOR", "1"}}));
    EXPECT_TRUE(plain.out.starts_with("Name: Skarvelons\n")) << plain.out;
}

TEST(Entry, PlayArgumentErrorsAreLoggedWithStatusOne) {
    struct Case {
        std::vector<std::string> args;
        std::string message;
    };
    const Case cases[] = {
        {{"play", "-n", std::string(101, 'n')}, "invalid name: string too long"},
        {{"play", "--colour", "notacolour"}, "invalid colour: unknown colour"},
        {{"play", "-n", std::string(101, 'n'), "-c", "notacolour"}, "invalid name: string too long"},
        {{"server", "-a", "localhost"}, "invalid address: invalid IP address syntax"},
    };
    for (const auto& c : cases) {
        auto r = run_skarvelons(c.args, plain_env());
        // Values that parse as arguments but fail validation exit with 1 and are logged as an
        // error line, unlike the usage errors that exit with 2.
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        expect_error_line(r.err, c.message);
    }
}

TEST(Entry, ErrorLineColoursWhenStyleAlwaysAndColourForced) {
    auto r = run_skarvelons({"play", "-c", "notacolour"},
                            plain_env({{"SKARVELONS_LOG_STYLE", "always"}, {"CLICOLOR_FORCE", "1"}}));
    EXPECT_EQ(r.status, 1);
    // regex_match needs the whole of standard error to be this one coloured line.
    std::regex coloured(R"(^\x1b\[90m\[\x1b\[0m\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z \x1b\[1;31mERROR\x1b\[0m  skarvelons\x1b\[90m\]\x1b\[0m invalid colour: unknown colour\n$)");
    EXPECT_TRUE(std::regex_match(r.err, coloured)) << r.err;
    // Style never strips the colours even when forced.
    auto never = run_skarvelons({"play", "-c", "notacolour"},
                                plain_env({{"SKARVELONS_LOG_STYLE", "never"}, {"CLICOLOR_FORCE", "1"}}));
    // No escape byte may appear anywhere in the output.
    EXPECT_EQ(never.err.find('\x1b'), std::string::npos) << never.err;
}

TEST(Entry, LoggingFilterFromTheEnvironment) {
    // Off: nothing printed, status still 1.
    auto off = run_skarvelons({"server", "-a", "localhost"}, plain_env({{"SKARVELONS_LOG", "off"}}));
    EXPECT_EQ(off.status, 1);
    EXPECT_EQ(off.err, "");
    // Empty: errors of every module.
    auto empty = run_skarvelons({"server", "-a", "localhost"}, plain_env({{"SKARVELONS_LOG", ""}}));
    EXPECT_EQ(empty.status, 1);
    expect_error_line(empty.err, "invalid address: invalid IP address syntax");
    // A malformed directive warns and is skipped.
    auto bad = run_skarvelons({"server", "-a", "localhost"}, plain_env({{"SKARVELONS_LOG", "skarvelons=loud"}}));
    EXPECT_EQ(bad.status, 1);
    // The warning comes before any log line, and the run still fails with status 1.
    EXPECT_TRUE(bad.err.starts_with("warning: ")) << bad.err;
    // Not valid UTF-8: the default filter.
    auto bytes = run_skarvelons({"server", "-a", "localhost"}, plain_env({{"SKARVELONS_LOG", "\xff"}}));
    expect_error_line(bytes.err, "invalid address: invalid IP address syntax");
}

}  // namespace
}  // namespace skarvelons
