// Keys and typed text reach the GUI, which reads the keyboard once per pass,
// in the order they came.

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "client/gui/backend/key_taps.hpp"

namespace skarvelons::client::gui::backend {
namespace {

// Key codes the scripts use as numbers; the letters form the one range letter_a to letter_z, so
// "+4" and "+5" in a script are letters.
constexpr std::uint32_t backspace = 42, left = 80, letter_a = 4, letter_z = 29, left_ctrl = 224, left_shift = 225;

// A script of events and passes: "+42" presses Backspace, "-80" releases
// the left arrow, "+224"/"+225" press Ctrl/Shift, "t:ab" types "ab", "|" is
// a pass. Backspace and the arrow act by themselves, letters only with Ctrl.
// Each pass is written as what it sees: the modifiers ("C", "S"), the text,
// the key it sees pressed, and "*" when, once it has started, the next pass
// has more to see.
struct Script {
    KeyTaps taps;
    std::set<std::uint32_t> held;
    // The modifiers as the script's own presses and releases leave them, handed to every key()
    // call.
    KeyTaps::Mods mods = 0;

    // Replays the steps in order against one KeyTaps and returns one rendered view per "|", in the
    // order the passes ran.
    std::vector<std::string> run(const std::vector<std::string>& steps) {
        std::vector<std::string> passes;
        for (const std::string& step : steps) {
            if (step == "|") {
                passes.push_back(pass());
            } else if (step.starts_with("t:")) {
                taps.text(step.substr(2));
            } else {
                // The first character is the sign and the rest the decimal key code, so "-80" is
                // key 80 released.
                const auto key = static_cast<std::uint32_t>(std::stoul(step.substr(1)));
                const bool pressed = step[0] == '+';
                const KeyTaps::Mods bit = key == left_ctrl ? KeyTaps::ctrl : key == left_shift ? KeyTaps::shift : 0;
                // Updated before taps.key, so a Ctrl press already carries the ctrl bit and its
                // release already lacks it; after "+224" a following "+4" counts as a shortcut.
                mods = pressed ? mods | bit : mods & ~bit;
                const bool letter = key >= letter_a && key <= letter_z;
                // Only Backspace, the left arrow and Ctrl-held letters are commands; plain letters
                // and the modifiers themselves go in with command false and reach text only
                // through "t:" steps.
                const bool command = key == backspace || key == left || (letter && (mods & KeyTaps::ctrl));
                taps.key(key, pressed, command, mods);
            }
        }
        return passes;
    }
    std::string pass() {
        // pass_starting is called before mods() and waiting() are read, so the modifiers shown are
        // those this pass was given, and "*" says whether anything is left for the next one.
        const KeyTaps::Pass p = taps.pass_starting();
        std::vector<std::string> parts;
        if (taps.mods() & KeyTaps::ctrl) parts.emplace_back("C");
        if (taps.mods() & KeyTaps::shift) parts.emplace_back("S");
        if (!p.text.empty()) parts.push_back(p.text);
        if (p.pressed) parts.push_back(std::to_string(*p.pressed));
        if (taps.waiting()) parts.emplace_back("*");
        std::string out;
        // Parts are joined by single spaces, so a pass with nothing to see renders as "".
        for (const std::string& part : parts) out += (out.empty() ? "" : " ") + part;
        return out;
    }
    std::string down_keys() const {
        std::string out;
        for (std::uint32_t k : taps.down()) out += (out.empty() ? "" : " ") + std::to_string(k);
        return out;
    }
};

TEST(GuiKeyTaps, EveryPressIsSeenByAPassAndNoKeyStaysDownAfterItsRelease) {
    // The keys down at the end, too.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> passes;
        std::string down_at_end;
    };
    // Traced: in "a tap between two passes", press and release arrive before one pass; that pass
    // sees 42 down and the release still waiting ("42 *"), and only the next pass sees it up ("").
    // A case whose last event is a press ends with that key in down_at_end.
    const std::vector<Case> cases = {
        {"a tap between two passes", {"+42", "-42", "|", "|"}, {"42 *", ""}, ""},
        {"a key held over a pass", {"+42", "|", "-42", "|"}, {"42", ""}, ""},
        {"two keys tapped together", {"+42", "+80", "-80", "-42", "|", "|", "|"}, {"42 *", "80 *", ""}, ""},
        {"a tap, then the key pressed again before the pass", {"+42", "-42", "+42", "|", "|", "|"},
         {"42 *", "42", ""}, "42"},
        {"taps in consecutive frames", {"+42", "-42", "|", "+42", "-42", "|", "|", "|"}, {"42 *", "42 *", "", ""}, ""},
        {"three taps before one pass", {"+42", "-42", "+42", "-42", "+42", "-42", "|", "|", "|", "|"},
         {"42 *", "42 *", "42 *", ""}, ""},
        {"a tap while another key is held", {"+80", "|", "+42", "-42", "|", "-80", "|"}, {"80", "42 *", ""}, ""},
        {"a release of a key pressed before the last pass", {"+42", "|", "+80", "-42", "|"}, {"42", "80"}, "80"},
        {"a held key's repeats are presses of their own", {"+42", "+42", "|", "+42", "+42", "-42", "|", "|", "|", "|"},
         {"42 *", "42 *", "42 *", "42 *", ""}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh Script per case, so no held key or modifier carries over from the case before.
        Script script;
        EXPECT_EQ(script.run(c.script), c.passes);
        EXPECT_EQ(script.down_keys(), c.down_at_end);
    }
}

TEST(GuiKeyTaps, APassSeesTextBeforeItsKeyAndUnderTheModifiersItWasTypedWith) {
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> passes;
    };
    // In "a shortcut waits behind text typed without its modifier", "x" was typed before Ctrl went
    // down, so the first pass gets only "x", the Ctrl+A press waits for the second pass, and "y",
    // typed after Ctrl's release, for the third.
    const std::vector<Case> cases = {
        {"text typed after a key waits for the next pass",
         {"t:hello", "+42", "-42", "+42", "-42", "t:p", "|", "|", "|"}, {"hello 42 *", "42 *", "p"}},
        {"letters without Ctrl only type", {"+4", "t:a", "-4", "+5", "t:b", "-5", "|"}, {"ab"}},
        {"a shortcut waits behind text typed without its modifier",
         {"t:x", "+224", "+4", "-4", "-224", "t:y", "|", "|", "|"}, {"x *", "C 4 *", "y"}},
        {"Shift stays held for the arrow that selects with it", {"+225", "+80", "-80", "-225", "|", "|"},
         {"S 80 *", ""}},
        {"Shift for capitals does not hold text back", {"+225", "t:H", "-225", "t:i", "|"}, {"Hi"}},
        {"text after a modifier let go goes with it", {"+224", "+4", "|", "-4", "-224", "t:z", "|"}, {"C 4", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Script script;
        EXPECT_EQ(script.run(c.script), c.passes);
    }
}

TEST(GuiKeyTaps, RepeatsOfAKeyHeldWhileNoPassRunsAreBounded) {
    KeyTaps taps;
    taps.key(backspace, true, true, 0);
    // 10001 presses of Backspace while it is down, all arriving before any pass.
    for (int i = 0; i < 10000; ++i) taps.key(backspace, true, true, 0);
    taps.key(backspace, false, false, 0);
    int passes = 0;
    // The 20000 cap keeps a KeyTaps that never stops waiting from hanging the test.
    while (taps.waiting() && passes < 20000) {
        taps.pass_starting();
        ++passes;
    }
    EXPECT_FALSE(taps.waiting());
    // At most max_waiting_for_repeats passes plus one for the release: repeats past that bound are
    // not each given a pass, yet the release still arrives and leaves no key down.
    EXPECT_LE(passes, static_cast<int>(KeyTaps::max_waiting_for_repeats) + 1);
    EXPECT_TRUE(taps.down().empty());
}

}  // namespace
}  // namespace skarvelons::client::gui::backend
