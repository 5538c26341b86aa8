// The HUD of the real client in a singleplayer match under a private Xvfb:
// the status line and the welcome text, the timer, the health bar and the
// ammunition image; a command typed into the command line with its echo and
// reply; the H key hiding and showing the HUD; the history and the chat line.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "support/child.hpp"
#include "support/client_under_xvfb.hpp"
#include "support/paths.hpp"

namespace skarvelons::hud_client_test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test::ScreenRgb;
using test::ScreenShot;

// Text colours of the panel and the timer, anti-aliased over whatever is
// behind them.
bool status_green(ScreenRgb c) { return c.g > 200 && c.r < 150 && c.b < 150 && c.r > 40; }
bool text_white(ScreenRgb c) { return c.r > 235 && c.g > 235 && c.b > 235; }
bool timer_grey(ScreenRgb c) { return c.r > 170 && std::abs(c.r - c.g) < 10 && std::abs(c.g - c.b) < 10; }
bool echo_green(ScreenRgb c) { return c.g > 235 && c.r > 150 && c.r < 200 && c.b > 150 && c.b < 200; }
bool reply_yellow(ScreenRgb c) { return c.r > 235 && c.g > 235 && c.b > 150 && c.b < 200; }
bool bar_green(ScreenRgb c) { return c.g > 190 && c.r < 60 && c.b < 60; }
bool prompt_yellow(ScreenRgb c) { return c.r > 200 && c.g > 200 && c.b < 130; }
bool brass(ScreenRgb c) { return c.r > 120 && c.g > 80 && c.b < 90 && c.r > c.b + 60; }

// The text panel's rows above the status line, the status line, the
// followed ship's bar, the ammunition image, the timer.
struct HudRegions {
    static int panel_white(const ScreenShot& s) { return test::count_where(s, 8, 560, 520, 695, text_white); }
    static int status(const ScreenShot& s) { return test::count_where(s, 8, 695, 520, 716, status_green); }
    static int bar(const ScreenShot& s) { return test::count_where(s, 545, 692, 735, 703, bar_green); }
    static int ammunition(const ScreenShot& s) { return test::count_where(s, 608, 627, 672, 675, brass); }
    static int timer(const ScreenShot& s) { return test::count_where(s, 1000, 14, 1266, 40, timer_grey); }
};

class HudClient : public test::ClientUnderXvfb {
public:
    std::unique_ptr<test::WindowClient> start_singleplayer(const test::ClientCopy& copy) {
        return start(copy, {"play", "--singleplayer"}, {{"ALSOFT_DRIVERS", "null"}});
    }
};

TEST_F(HudClient, SingleplayerShowsTheHudRunsACommandAndHidesWithH) {
    test::ClientCopy copy("hud-singleplayer", test::match_data_files());
    auto client = start_singleplayer(copy);
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    // The status line of a game in this process, and its welcome text.
    auto line_ending = [](std::string_view end) {
        return [end](std::string_view line) { return line.ends_with(end); };
    };
    ASSERT_TRUE(client->wait_for_err_line(
        line_ending("] status line: Players: 1, Spectators: 0, Ping: 0 ms, Secure connection"), 30s))
        << client->err();
    ASSERT_TRUE(client->wait_for_err_line(
        line_ending("] server text: Welcome to singleplayer! Right now this is just used for testing."), 30s))
        << client->err();

    auto all_shown = [](const ScreenShot& s) {
        return HudRegions::status(s) > 30 && HudRegions::panel_white(s) > 100 && HudRegions::bar(s) > 1000 &&
               HudRegions::ammunition(s) > 600 && HudRegions::timer(s) > 40;
    };
    const ScreenShot shown = frame_when(all_shown, "hud-singleplayer.png");
    ASSERT_TRUE(shown.png.ok);
    EXPECT_GT(HudRegions::status(shown), 30);
    EXPECT_GT(HudRegions::panel_white(shown), 100);
    EXPECT_GT(HudRegions::bar(shown), 1000);       // full health: the whole bar
    EXPECT_GT(HudRegions::ammunition(shown), 600);
    // the count in the image's corner
    EXPECT_GT(test::count_where(shown, 636, 650, 670, 673, [](ScreenRgb c) { return c.r > 200 && c.g > 200 && c.b > 200; }),
              5);
    EXPECT_GT(HudRegions::timer(shown), 40);
    // The timer runs (on a loaded machine a frame may come late: wait for it).
    auto timer_changed = [&shown](const ScreenShot& later) {
        int changed = 0;
        for (std::uint32_t y = 14; y < 40; ++y)
            for (std::uint32_t x = 1000; x < 1266; ++x)
                if (timer_grey(shown.at(x, y)) != timer_grey(later.at(x, y))) ++changed;
        return changed;
    };
    EXPECT_GT(timer_changed(frame_when([&](const ScreenShot& s) { return timer_changed(s) > 20; })), 20);

    // "/" opens the command line; "help" and Return send the command; the
    // server's echo and reply come back into the panel.
    ASSERT_TRUE(tool({"key", "slash"}));
    // Typed only once the line shows its green prompt: letters that reach
    // the window before it opens are no text.
    const ScreenShot prompt = frame_when(
        [](const ScreenShot& s) { return test::count_where(s, 8, 560, 520, 695, status_green) > 10; });
    ASSERT_GT(test::count_where(prompt, 8, 560, 520, 695, status_green), 10);
    ASSERT_TRUE(tool({"type", "--delay", "50", "help"}));
    ASSERT_TRUE(tool({"key", "Return"}));
    ASSERT_TRUE(client->wait_for_err_line(line_ending("] server text: % help"), 20s)) << client->err();
    ASSERT_TRUE(client->wait_for_err("server text: help - prints help text", 20s)) << client->err();
    const ScreenShot replied = frame_when(
        [](const ScreenShot& s) {
            return test::count_where(s, 8, 300, 520, 695, echo_green) > 20 && test::count_where(s, 8, 300, 520, 695, reply_yellow) > 50;
        },
        "hud-singleplayer-help.png");
    EXPECT_GT(test::count_where(replied, 8, 300, 520, 695, echo_green), 20);
    EXPECT_GT(test::count_where(replied, 8, 300, 520, 695, reply_yellow), 50);

    // H hides the HUD and shows it again.
    ASSERT_TRUE(tool({"key", "h"}));
    const ScreenShot hidden = frame_when(
        [](const ScreenShot& s) {
            return HudRegions::status(s) == 0 && HudRegions::bar(s) == 0 && HudRegions::ammunition(s) == 0;
        },
        "hud-singleplayer-hidden.png");
    EXPECT_EQ(HudRegions::status(hidden), 0);
    EXPECT_EQ(HudRegions::bar(hidden), 0);
    EXPECT_EQ(HudRegions::ammunition(hidden), 0);
    // The timer's letters are gone (the block map's grey stays where it was).
    int timer_gone = 0;
    for (std::uint32_t y = 14; y < 40; ++y)
        for (std::uint32_t x = 1000; x < 1266; ++x)
            if (timer_grey(shown.at(x, y)) && !timer_grey(hidden.at(x, y))) ++timer_gone;
    EXPECT_GT(timer_gone, 30);
    ASSERT_TRUE(tool({"key", "h"}));
    // (the welcome line may have faded by now: a minute can pass on a busy machine)
    auto hud_back = [](const ScreenShot& s) {
        return HudRegions::status(s) > 30 && HudRegions::bar(s) > 1000 && HudRegions::ammunition(s) > 600 &&
               HudRegions::timer(s) > 40;
    };
    const ScreenShot back = frame_when(hud_back);
    EXPECT_TRUE(hud_back(back));

    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

// The history's timing (a line fades after its minute, every stored line
// shows again while the input is open) belongs to the panel and is checked
// there on a moved clock (HudTextPanel, HudDraw). Here the client's pieces
// are wired: a server text reaches the panel, G opens the chat line in its
// mode, Escape closes it, and a line typed and sent comes back through the
// server into the history.
TEST_F(HudClient, HistoryShowsServerTextsAndTheChatLineSendsIntoIt) {
    test::ClientCopy copy("hud-history", test::match_data_files());
    auto client = start_singleplayer(copy);
    ASSERT_TRUE(client->wait_for_err("state 6 (match) enabled", 60s)) << client->err();
    ASSERT_TRUE(client->wait_for_err("server text: Welcome to singleplayer!", 30s)) << client->err();
    const ScreenShot fresh = frame_when([](const ScreenShot& s) { return HudRegions::panel_white(s) > 100; });
    EXPECT_GT(HudRegions::panel_white(fresh), 100);

    // The global chat's prompt, "Global > ", in yellow (the team chat's is
    // white). It shows while open, and while any history line shows.
    auto prompt = [](const ScreenShot& s) { return test::count_where(s, 8, 560, 520, 716, prompt_yellow); };
    EXPECT_EQ(prompt(fresh), 0);
    ASSERT_TRUE(tool({"key", "g"}));
    const ScreenShot open = frame_when([&](const ScreenShot& s) { return prompt(s) > 20; }, "hud-history-open.png");
    ASSERT_GT(prompt(open), 20);
    EXPECT_GT(HudRegions::panel_white(open), 100);  // the history stays
    // Typed once the line is open; Escape closes it keeping the text, a
    // letter typed while closed is no text of it, and G with Return sends
    // the kept line.
    ASSERT_TRUE(tool({"type", "--delay", "50", "hello"}));
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(tool({"key", "Escape"}));
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(tool({"type", "o"}));
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(tool({"key", "g", "Return"}));
    // Back from the server into the history. (A G pressed within the frame
    // that handles the Escape still finds text input on: its letter may
    // follow.)
    auto sent = client->wait_for_err_line(
        [](std::string_view line) {
            return line.find("server text: ") != std::string_view::npos && line.find(": hello") != std::string_view::npos;
        },
        20s);
    ASSERT_TRUE(sent) << client->err();
    EXPECT_TRUE(sent->ends_with(": hello") || sent->ends_with(": hellog")) << *sent;

    ASSERT_TRUE(tool({"key", "Escape"}));
    EXPECT_EQ(client->wait(), 0) << client->err();
}

}  // namespace
}  // namespace skarvelons::hud_client_test
