// The match's text line: what typing, Backspace and Return do to it, and
// which lines reach the server.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "playing/text_entry.hpp"

namespace skarvelons::playing::text_entry_test {
namespace {

namespace msg = net::message;

struct Typed {
    TextEntry entry;
    std::vector<msg::ClientTextInput> sent;
    void type(std::string_view text) { entry.feed(text, sent); }
};

msg::ClientTextInput chat(msg::ChatKind kind, std::string text) {
    return msg::text_input::Chat{kind, *msg::Text::try_new(std::move(text))};
}
msg::ClientTextInput command(std::string text) { return msg::text_input::Command{*msg::Text::try_new(std::move(text))}; }

TEST(MatchTextEntry, ReturnSendsTheLineAsTypedInTheKindItWasOpenedAsAndCloses) {
    struct Case {
        const char* name;
        TextInputMode kind;
        std::string typed;
        std::vector<msg::ClientTextInput> sent;
        std::string left;  // the line afterwards
    };
    const std::vector<Case> cases = {
        {"team chat keeps its blanks", TextInputMode::TeamChat, "  hi  \r", {chat(msg::ChatKind::Team, "  hi  ")}, ""},
        {"global chat", TextInputMode::GlobalChat, "gg\r", {chat(msg::ChatKind::Global, "gg")}, ""},
        {"command", TextInputMode::Command, "/help\r", {command("/help")}, ""},
        {"blanks only are not sent", TextInputMode::TeamChat, "  \t \r", {}, ""},
        {"an empty line is not sent", TextInputMode::GlobalChat, "\r", {}, ""},
        {"white space beyond ASCII only is not sent", TextInputMode::TeamChat, "\xc2\xa0\xe3\x80\x80\r", {}, ""},
        {"text after Return is not typed into the closed line", TextInputMode::TeamChat, "a\rb",
         {chat(msg::ChatKind::Team, "a")}, ""},
        {"control characters are dropped", TextInputMode::TeamChat, "a\x01\x1b\x7f" "b\r",
         {chat(msg::ChatKind::Team, "ab")}, ""},
        {"malformed bytes are dropped", TextInputMode::TeamChat, "a\xff\xc3(b", {}, "a(b"},
        {"backspace on an empty line does nothing", TextInputMode::TeamChat, "\x08\x08x", {}, "x"},
        {"backspace removes a whole two-byte character", TextInputMode::TeamChat, "a\xc3\xa9\x08", {}, "a"},
        {"backspace removes a whole four-byte character", TextInputMode::TeamChat, "\xf0\x9f\x98\x80\x08", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Typed t;
        t.entry.open_as(c.kind);
        t.type(c.typed);
        EXPECT_EQ(t.sent, c.sent);
        EXPECT_EQ(t.entry.line, c.left);
        if (c.typed.find('\r') != std::string::npos) EXPECT_EQ(t.entry.mode, TextInputMode::Closed);
        else EXPECT_EQ(t.entry.mode, c.kind);
    }
}

TEST(MatchTextEntry, TheLineStaysWithinItsByteLimit) {
    Typed t;
    t.entry.open_as(TextInputMode::TeamChat);
    t.type(std::string(MAX_LINE_BYTES - 1, 'a'));
    // A two-byte character does not fit at 4095 bytes; one byte does.
    t.type("\xc3\xa9");
    EXPECT_EQ(t.entry.line.size(), MAX_LINE_BYTES - 1);
    t.type("b");
    EXPECT_EQ(t.entry.line.size(), MAX_LINE_BYTES);
    t.type("c");
    EXPECT_EQ(t.entry.line.size(), MAX_LINE_BYTES);
    EXPECT_EQ(t.entry.line.back(), 'b');
    // The longest line is still sent whole.
    t.type("\r");
    ASSERT_EQ(t.sent.size(), 1u);
    EXPECT_EQ(std::get<msg::text_input::Chat>(t.sent[0]).text.as_str().size(), MAX_LINE_BYTES);
}

TEST(MatchTextEntry, ClosingKeepsTheLineAndItsKindForTheNextOpeningAndTypingNeedsAnOpenLine) {
    Typed t;
    t.type("ignored");
    EXPECT_EQ(t.entry.line, "");
    t.entry.open_as(TextInputMode::Command);
    t.type("/ki");
    t.entry.close();
    t.type("x");
    EXPECT_EQ(t.entry.line, "/ki");
    EXPECT_EQ(t.entry.saved_mode, TextInputMode::Command);
    t.entry.open_as(TextInputMode::Command);
    t.type("ck\r");
    EXPECT_EQ(t.sent, std::vector<msg::ClientTextInput>{command("/kick")});
    t.entry.reset();
    EXPECT_EQ(t.entry.mode, TextInputMode::Closed);
    EXPECT_EQ(t.entry.saved_mode, TextInputMode::TeamChat);
}

}  // namespace
}  // namespace skarvelons::playing::text_entry_test
