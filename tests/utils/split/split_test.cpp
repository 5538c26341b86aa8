/*
 * Table-driven checks of split, which breaks a command line into words by shell-like rules. Per
 * the cases, whitespace separates words and quotes join text into a word. Single quotes keep
 * everything literally. Inside double quotes a backslash escapes only \, $, `, " and a newline.
 * Outside quotes, backslash-newline is removed and a trailing lone backslash stays as written. An
 * empty quoted pair still yields an empty word, and # is an ordinary word. Unbalanced quotes make
 * the whole line fail.
 */
#include "utils/split/split.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace skarvelons::utils::split {
namespace {

using Words = std::vector<std::string>;

struct Case {
    std::string line;
    Words words;
};

TEST(Split, WordsOfLines) {
    const Case cases[] = {
        {"", {}},
        {"   \t \n ", {}},
        {"help", {"help"}},
        {"  add  a:b.ron \t x ", {"add", "a:b.ron", "x"}},
        {R"(say "hello world" 'it''s')", {"say", "hello world", "its"}},
        {R"(a""b)", {"ab"}},
        {R"("")", {""}},
        {R"('')", {""}},
        {R"(x "" y)", {"x", "", "y"}},
        {"end\\", {"end\\"}},
        {"\\", {"\\"}},
        {"a \\", {"a", "\\"}},
        {R"(a\ b)", {"a b"}},
        {R"(\"q)", {"\"q"}},
        {"a\\\nb", {"ab"}},
        {"a \\\nb", {"a", "b"}},
        {R"('a\b "c"')", {"a\\b \"c\""}},
        {R"("a\nb")", {"a\\nb"}},
        {R"("a\"b")", {"a\"b"}},
        {R"("\\ \$ \`")", {"\\ $ `"}},
        {"\"a\\\nb\"", {"ab"}},
        {"a\rb", {"a\rb"}},
        {"# not a comment", {"#", "not", "a", "comment"}},
        {"n\xc3\xa5me \xe2\x82\xac", {"n\xc3\xa5me", "\xe2\x82\xac"}},
    };
    for (const auto& c : cases) {
        auto words = split(c.line);
        ASSERT_TRUE(words.has_value()) << c.line;
        EXPECT_EQ(*words, c.words) << c.line;
    }
}

TEST(Split, UnclosedQuotesFail) {
    // In the last line the backslash escapes the second double quote, so the quote opened first is
    // never closed.
    for (std::string line : {"'abc", "say \"hello", "\"a\\", "x 'y'\"", "\"\\\""}) {
        auto words = split(line);
        ASSERT_FALSE(words.has_value()) << line;
        EXPECT_EQ(display(words.error()), "missing closing quote");
    }
}

}  // namespace
}  // namespace skarvelons::utils::split
