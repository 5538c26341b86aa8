/*
 * Tests the command-line parser with a small command set, Name, that meets CommandVariant.
 * try_from maps a first word to a kind. build checks the argument count through Args, then
 * collects the remaining words. parse<Name> splits a line (quotes group words), returns an empty
 * optional for a blank line, returns an error for an unknown name or bad quoting, and otherwise
 * returns what build made. find<Name> resolves a name alone. Args is a cursor whose count drops as
 * next() consumes words.
 */
#include "utils/command/command.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvelons::utils::command {
namespace {

// A small command set shaped like the console's.
struct Built {
    std::string name;
    std::vector<std::string> args;
    // Defaulted equality lets EXPECT_EQ compare whole expected results, error text included.
    friend bool operator==(const Built&, const Built&) = default;
};

struct Name {
    enum class Kind { Help, Exit, Rename, Message } kind;
    using Command = Built;

    // Matching is exact and case-sensitive, so "Exit" falls through to nullopt and parse reports
    // it as unknown.
    static std::optional<Name> try_from(std::string_view word) {
        if (word == "help") return Name{Kind::Help};
        if (word == "exit") return Name{Kind::Exit};
        if (word == "rename") return Name{Kind::Rename};
        if (word == "message") return Name{Kind::Message};
        return std::nullopt;
    }

    // Args is taken by value and consumed here. Exit returns straight through require_none with
    // its finished value. The other kinds only record their count check, then share the loop
    // below, which gathers every word next() still yields.
    std::expected<Built, std::string> build(Args args) const {
        std::expected<void, std::string> check;
        switch (kind) {
            case Kind::Exit: return args.require_none(Built{"exit", {}});
            case Kind::Help: check = args.require_at_most(1); break;
            case Kind::Rename: check = args.require_exactly(2); break;
            case Kind::Message: check = args.require_at_least(1); break;
        }
        if (!check) return std::unexpected(check.error());
        // Every kind but Exit builds the name "other", so the cases can tell them apart only by
        // their collected words.
        Built built{"other", {}};
        while (auto word = args.next()) built.args.push_back(*word);
        return built;
    }
};
// The concept check runs at compile time, so a changed requirement on command types breaks the
// build rather than a test.
static_assert(CommandVariant<Name>);

struct Case {
    std::string line;
    std::expected<std::optional<Built>, std::string> result;
};

TEST(Command, ParseLines) {
    using R = std::expected<std::optional<Built>, std::string>;
    // A blank or whitespace-only line is expected to give this empty optional, not an error.
    auto none = R(std::optional<Built>{});
    auto ok = [](Built b) { return R(std::optional<Built>(std::move(b))); };
    auto err = [](std::string e) { return R(std::unexpected(std::move(e))); };
    // An empty quoted word ("\"\"") still counts as a command name and is reported as unknown.
    // Counting errors report the number of arguments given, so "help a b c" says "got 3".
    const Case cases[] = {
        {"", none},
        {" \t ", none},
        {"exit", ok({"exit", {}})},
        {"  exit  ", ok({"exit", {}})},
        {"exit now", err("expected no arguments")},
        {"help", ok({"other", {}})},
        {"help exit", ok({"other", {"exit"}})},
        {"help a b c", err("expected at most 1 argument(s), got 3")},
        {"rename a", err("expected 2 argument(s), got 1")},
        {"rename a 'b c'", ok({"other", {"a", "b c"}})},
        {"rename a b c", err("expected 2 argument(s), got 3")},
        {"message", err("expected at least 1 argument(s), got 0")},
        {"message hi there", ok({"other", {"hi", "there"}})},
        {"Exit", err("unknown command of \"Exit\", run `help` for more info")},
        {"frobnicate x", err("unknown command of \"frobnicate\", run `help` for more info")},
        {"message 'unclosed", err("failed parsing line: missing closing quote")},
        {"\"\"", err("unknown command of \"\", run `help` for more info")},
    };
    for (const auto& c : cases) {
        // Streaming the line names the failing case in the test output.
        EXPECT_EQ(parse<Name>(c.line), c.result) << c.line;
    }
}

TEST(Command, FindNamesACommand) {
    ASSERT_TRUE(find<Name>("rename").has_value());
    EXPECT_EQ(find<Name>("rename")->kind, Name::Kind::Rename);
    // find's error lacks the "run `help`" suffix that parse adds to the same text.
    EXPECT_EQ(find<Name>("nope").error(), "unknown command of \"nope\"");
}

TEST(Command, ArgsCountShrinksAsWordsAreRead) {
    Args args({"a", "b"});
    EXPECT_EQ(args.count(), 2u);
    EXPECT_EQ(args.next(), "a");
    EXPECT_EQ(args.count(), 1u);
    EXPECT_EQ(args.next(), "b");
    EXPECT_EQ(args.next(), std::nullopt);
    // Once both words are consumed, require_none succeeds and wraps 5. It checks the words left,
    // not the original count.
    EXPECT_TRUE(args.require_none(5).has_value());
}

}  // namespace
}  // namespace skarvelons::utils::command
