// Clicks reach the GUI whole, however long its passes take.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "client/gui/backend/pointer_taps.hpp"

namespace skarvelons::client::gui::backend {
namespace {

// What a pass sees: "x,y" and the buttons down ("100,40 0"), or "-" for no
// position yet; " *" when, once it has started, the next pass has more to see.
std::string seen(const PointerTaps& taps) {
    std::string out = "-";
    if (auto at = taps.position()) out = std::to_string(int(at->first)) + "," + std::to_string(int(at->second));
    for (int b = 0; b < PointerTaps::BUTTONS; ++b)
        if (taps.down(b)) out += " " + std::to_string(b);
    return out;
}

TEST(GuiPointerTaps, EveryPressAndReleaseIsSeenWhereItHappened) {
    // A script of moves ("m10,20"), presses ("+0"), releases ("-0") and
    // passes ("|"), and what each pass sees.
    struct Case {
        const char* name;
        std::vector<std::string> script;
        std::vector<std::string> passes;
    };
    const std::vector<Case> cases = {
        {"a click between two passes", {"m10,20", "+0", "-0", "|", "|"}, {"10,20 0 *", "10,20"}},
        {"a click, then a move away before the pass", {"m10,20", "+0", "-0", "m500,600", "|", "|", "|"},
         {"10,20 0 *", "10,20 *", "500,600"}},
        {"a click, then a click elsewhere before the pass",
         {"m10,20", "+0", "-0", "m50,60", "+0", "-0", "|", "|", "|", "|"},
         {"10,20 0 *", "10,20 *", "50,60 0 *", "50,60"}},
        {"a press held over passes while dragging", {"m1,1", "+0", "|", "m2,2", "m3,3", "|", "-0", "|"},
         {"1,1 0", "3,3 0", "3,3"}},
        {"a press, then moves before the pass: the moves wait, the last one counts",
         {"m1,1", "+0", "m2,2", "m3,3", "|", "|"},
         {"1,1 0 *", "3,3 0"}},
        {"two buttons pressed together", {"m7,8", "+0", "+1", "|", "-1", "-0", "|"}, {"7,8 0 1", "7,8"}},
        {"a release of a button that was not down changes nothing", {"m7,8", "-2", "m9,9", "|"}, {"9,9"}},
        {"no move yet", {"+0", "|", "-0", "|"}, {"- 0", "-"}},
        {"an unknown button is left out", {"m1,2", "+5", "|"}, {"1,2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PointerTaps taps;
        std::vector<std::string> passes;
        for (const std::string& step : c.script) {
            if (step == "|") {
                passes.push_back(seen(taps));
                taps.pass_started();
                if (taps.waiting()) passes.back() += " *";
            } else if (step[0] == 'm') {
                const auto comma = step.find(',');
                taps.moved(std::stof(step.substr(1, comma - 1)), std::stof(step.substr(comma + 1)));
            } else {
                taps.button(std::stoi(step.substr(1)), step[0] == '+');
            }
        }
        EXPECT_EQ(passes, c.passes);
        EXPECT_FALSE(taps.waiting());
    }
}

}  // namespace
}  // namespace skarvelons::client::gui::backend
