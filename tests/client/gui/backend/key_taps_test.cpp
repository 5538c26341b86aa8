// Quick key taps reach the GUI, which reads the keyboard once per pass.

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "client/gui/backend/key_taps.hpp"

namespace skarvelons::client::gui::backend {
namespace {

// The GUI's side as ImGui 1.86 has it: events set a key's state at once; a
// pass sees as pressed the keys down at its start that were up at the last.
class PassKeyboard {
public:
    explicit PassKeyboard(KeyTaps& taps) : taps_(taps) {}

    void key(std::uint32_t scancode, bool pressed) {
        client::platform::RawEvent raw;
        std::memcpy(raw.bytes.data(), &scancode, sizeof scancode);
        raw.bytes[4] = std::byte{pressed};
        if (taps_.feed(scancode, pressed, raw)) apply(raw);
    }
    // A pass: the keys it sees pressed, as text ("42 80").
    std::string pass() {
        std::set<std::uint32_t> pressed;
        for (std::uint32_t k : down_)
            if (!seen_down_.contains(k)) pressed.insert(k);
        seen_down_ = down_;
        for (const client::platform::RawEvent& raw : taps_.pass_started()) apply(raw);
        return text(pressed);
    }
    // The keys the GUI holds down, as text.
    std::string down_keys() const { return text(down_); }

private:
    static std::string text(const std::set<std::uint32_t>& keys) {
        std::string out;
        for (std::uint32_t k : keys) out += (out.empty() ? "" : " ") + std::to_string(k);
        return out;
    }
    void apply(const client::platform::RawEvent& raw) {
        std::uint32_t scancode = 0;
        std::memcpy(&scancode, raw.bytes.data(), sizeof scancode);
        if (raw.bytes[4] == std::byte{1}) down_.insert(scancode);
        else down_.erase(scancode);
    }

    KeyTaps& taps_;
    std::set<std::uint32_t> down_, seen_down_;
};

TEST(GuiKeyTaps, EveryPressIsSeenByAPassAndNoKeyStaysDownAfterItsRelease) {
    // A script of key events ("+42" presses Backspace, "-80" releases the
    // left arrow) and passes ("|"); the keys each pass sees pressed (with "*"
    // when, once it has started, the next pass has more to see), and the keys
    // down at the end.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> passes;
        std::string down_at_end;
    };
    const std::vector<Case> cases = {
        {"a tap between two passes", {"+42", "-42", "|", "|"}, {"42 *", ""}, ""},
        {"a key held over a pass", {"+42", "|", "-42", "|"}, {"42", ""}, ""},
        {"two keys tapped together", {"+42", "+80", "-80", "-42", "|", "|"}, {"42 80 *", ""}, ""},
        {"a tap, then the key pressed again before the pass", {"+42", "-42", "+42", "|", "|", "|"},
         {"42 *", "*", "42"}, "42"},
        {"taps in consecutive frames", {"+42", "-42", "|", "+42", "-42", "|", "|", "|"},
         {"42 *", "*", "42 *", ""}, ""},
        {"three taps before one pass", {"+42", "-42", "+42", "-42", "+42", "-42", "|", "|", "|", "|", "|", "|"},
         {"42 *", "*", "42 *", "*", "42 *", ""}, ""},
        {"a tap while another key is held", {"+80", "|", "+42", "-42", "|", "-80", "|"}, {"80", "42 *", ""}, ""},
        {"a release of a key pressed before the last pass", {"+42", "|", "+80", "-42", "|"}, {"42", "80"}, "80"},
        {"a held key's repeats do not hold up its release", {"+42", "+42", "|", "+42", "+42", "-42", "|"},
         {"42", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KeyTaps taps;
        PassKeyboard gui(taps);
        std::vector<std::string> passes;
        for (const std::string& step : c.script) {
            if (step == "|") {
                passes.push_back(gui.pass());
                if (taps.waiting()) passes.back() += passes.back().empty() ? "*" : " *";
            } else gui.key(static_cast<std::uint32_t>(std::stoul(step.substr(1))), step[0] == '+');
        }
        EXPECT_EQ(passes, c.passes);
        EXPECT_EQ(gui.down_keys(), c.down_at_end);
    }
}

}  // namespace
}  // namespace skarvelons::client::gui::backend
