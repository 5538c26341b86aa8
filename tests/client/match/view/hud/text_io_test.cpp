// The text panel: its width, the fade of the history, the lines it shows
// and their colours, the status line, and typing into the input line.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/text_io.hpp"

namespace skarvelons::client::match::view::hud::text_io {
namespace {

using client::gui::layout_job_helper::LayoutJobHelper;
using client::gui::style::Rgba;
namespace message = wire::message;
using namespace std::chrono_literals;

// The expected width is the followed bar's left edge minus 31. At 1280 that is 540 - 31 = 509. At
// 263 the edge is 131.5 - 100 = 31.5, giving 0.5. At 0 the bar has no width and its edge is 0,
// giving -31.
TEST(HudTextPanel, WidthIsTheRoomLeftOfTheFollowedShipsBar) {
    struct Case {
        float screen, width;
    };
    for (const Case& c : {Case{100.0f, -16.0f}, {230.0f, -16.0f}, {262.0f, 0.0f}, {263.0f, 0.5f},
                          {1280.0f, 509.0f}, {30.0f, -16.0f}, {0.0f, -31.0f}})
        EXPECT_FLOAT_EQ(panel_width(c.screen), c.width) << c.screen;
}

TEST(HudTextPanel, FadeEasesTowardsTheInputStateAndSnapsAtTheEnds) {
    // The fade moves towards 1 while open and 0 while closed, keeping exp(-16 dt) of the distance
    // each step. One frame at 60 fps from 0 gives 1 - exp(-16/60), about 0.23.
    EXPECT_NEAR(next_fade(0.0f, true, 1.0f / 60.0f), 1.0f - std::exp(-16.0f / 60.0f), 1e-6f);
    EXPECT_NEAR(next_fade(1.0f, false, 1.0f / 60.0f), std::exp(-16.0f / 60.0f), 1e-6f);
    // Near an end the value snaps there: 0.0002 * exp(-1.6) is about 0.00004, which becomes
    // exactly 0. A dt of 0 leaves the value unchanged.
    EXPECT_EQ(next_fade(0.0002f, false, 0.1f), 0.0f);
    EXPECT_EQ(next_fade(0.9998f, true, 0.1f), 1.0f);
    EXPECT_EQ(next_fade(0.5f, true, 0.0f), 0.5f);
    float f = 0.0f;
    int frames = 0;
    while (f < 1.0f && frames < 1000) f = next_fade(f, true, 1.0f / 60.0f), ++frames;
    EXPECT_EQ(f, 1.0f);
    EXPECT_LT(frames, 60);
}

TEST(HudTextPanel, FadeAdvancesWhileThePanelIsTooNarrowButThePingWaits) {
    TextIo io;
    io.open(TextInputMode::TeamChat);
    // At a width of 200 the panel width is negative. The fade still advances (1 - exp(-0.8) is
    // about 0.55), but no ping is read and the timer does not start.
    io.advance(Vec2{200.0f, 600.0f}, 0.05f, 30ms);
    EXPECT_GT(io.fade, 0.5f);
    EXPECT_EQ(io.ping, 0u);
    EXPECT_EQ(io.ping_timer, 0.0f);
    // With room the ping is read, then once a second.
    io.advance(Vec2{800.0f, 600.0f}, 0.05f, 30'999'999ns);
    EXPECT_EQ(io.ping, 30u);
    EXPECT_FLOAT_EQ(io.ping_timer, 0.95f);
    // After 0.5 s the timer is at 0.45 and the ping unchanged. After another 0.5 s it runs out and
    // 80 ms is read.
    io.advance(Vec2{800.0f, 600.0f}, 0.5f, 80ms);
    EXPECT_EQ(io.ping, 30u);
    io.advance(Vec2{800.0f, 600.0f}, 0.5f, 80ms);
    EXPECT_EQ(io.ping, 80u);
}

TEST(HudTextPanel, OwnVisibilityByAgeAndPlace) {
    struct Case {
        double age;
        std::size_t newer_or_equal;
        float visibility;
    };
    // Visibility drops linearly from 1 at 58 s to 0 at 60 s: 59 gives 0.5 and 59.5 gives 0.25. A
    // line with six or fewer lines newer or equal can show, but with seven it is hidden at any
    // age.
    for (const Case& c : {Case{0.0, 1, 1.0f}, {58.0, 6, 1.0f}, {59.0, 1, 0.5f}, {59.5, 1, 0.25f}, {60.0, 1, 0.0f},
                          {120.0, 1, 0.0f}, {1.0, 7, 0.0f}})
        EXPECT_FLOAT_EQ(own_visibility(c.age, c.newer_or_equal), c.visibility) << c.age << " " << c.newer_or_equal;
}

// The text of each section with its colour, for comparing whole panels.
struct PanelPiece {
    std::string text;
    Rgba colour;
    friend bool operator==(const PanelPiece&, const PanelPiece&) = default;
};
std::ostream& operator<<(std::ostream& os, const PanelPiece& p) {
    return os << '"' << p.text << "\" (" << int(p.colour.r) << "," << int(p.colour.g) << "," << int(p.colour.b)
              << "," << int(p.colour.a) << ")";
}
// Each section's [begin, end) byte range is cut from the job's text, so the tests can compare
// whole panels as text and colour pairs.
std::vector<PanelPiece> panel_pieces(const LayoutJobHelper& job) {
    std::vector<PanelPiece> out;
    for (const auto& s : job.sections) out.push_back({job.text.substr(s.begin, s.end - s.begin), s.colour});
    return out;
}
Rgba with_alpha(Rgba c, std::uint8_t a) { return Rgba{c.r, c.g, c.b, a}; }

message::ServerTextOutput notice(std::string text) {
    return message::text_output::Notice{message::Text::new_truncate(std::move(text))};
}

// One player, spectators unknown, a secure connection. Ping comes from the TextIo, 0 unless set.
const Status panel_status{1, std::nullopt, wire::Security::Secure};

TEST(HudTextPanel, HistoryFadesAfterAMinuteAndShowsWholeWhileTyping) {
    const auto now = Clock::time_point{} + 1000s;
    TextIo io;
    io.add_server_text(notice("old"), now - 61s);
    io.add_server_text(notice("fading"), now - 59s);
    io.add_server_text(notice("new"), now - 1s);

    // Closed: the 61 s line is gone, the 59 s one at half alpha, the input
    // line invisible, the status line whole.
    auto closed = panel_pieces(io.panel_text(now, panel_status));
    // The 59 s line gets alpha 128, about half of 255. The prompt takes the alpha of the brightest
    // line, the empty input is grey, and the status line is always there.
    const std::vector<PanelPiece> want_closed{
        {"fading", with_alpha(colours::white, 128)},
        {"\n", with_alpha(colours::white, 128)},
        {"new", colours::white},
        {"\n", colours::white},
        {"> ", colours::white},  // as bright as the brightest line
        {"", colours::grey},
        {"\n", colours::white},
        {"Players: 1, Spectators: unknown, Ping: 0 ms, ", colours::grey},
        {"Secure connection", colours::green},
    };
    EXPECT_EQ(closed, want_closed);

    // Open (faded in): every stored line at full alpha.
    io.open(TextInputMode::Command);
    // The fade is set directly here, skipping the easing that advance would do.
    io.fade = 1.0f;
    auto open = panel_pieces(io.panel_text(now, panel_status));
    // Eleven pieces: three lines each followed by a newline piece, then the prompt, the input, a
    // newline and the two status pieces. Index 6 is the Command prompt "% " in green.
    ASSERT_EQ(open.size(), 11u);
    EXPECT_EQ(open[0], (PanelPiece{"old", colours::white}));
    EXPECT_EQ(open[2], (PanelPiece{"fading", colours::white}));
    EXPECT_EQ(open[6], (PanelPiece{"% ", colours::green}));
    EXPECT_EQ(open[7], (PanelPiece{"", colours::light_green}));

    // Half-way through the fade the old line shows at half alpha.
    io.fade = 0.5f;
    // At fade 0.5 even the line past its minute shows at alpha 128.
    EXPECT_EQ(panel_pieces(io.panel_text(now, panel_status))[0], (PanelPiece{"old", with_alpha(colours::white, 128)}));
}

TEST(HudTextPanel, OnlyTheNewestSixLinesShowOnTheirOwn) {
    const auto now = Clock::time_point{} + 1000s;
    TextIo io;
    for (int i = 0; i < 8; ++i) io.add_server_text(notice("line " + std::to_string(i)), now - 1s);
    const auto job = io.panel_text(now, panel_status);
    EXPECT_EQ(job.text.find("line 1\n"), std::string::npos);
    EXPECT_EQ(job.text.rfind("line 2\nline 3\nline 4\nline 5\nline 6\nline 7\n> \n", 0), 0u) << job.text;
}

TEST(HudTextPanel, HistoryKeepsTheNewest64Lines) {
    TextIo io;
    for (int i = 0; i < 70; ++i) io.add_server_text(notice(std::to_string(i)), Clock::time_point{});
    // Seventy lines go into a history capped at HISTORY. The oldest are dropped, so the front
    // holds "6".
    ASSERT_EQ(io.history.size(), HISTORY);
    EXPECT_EQ(std::get<message::text_output::Notice>(io.history.front().text).text.view(), "6");
}

TEST(HudTextPanel, EachKindOfLineInItsColours) {
    const auto now = Clock::time_point{} + 10s;
    auto text = [](const char* t) { return message::Text::new_truncate(t); };
    world::player::style::PlayerStyle red;
    // The newline and the escape byte are removed from the name, leaving "Eve[Admin]". Red (255,
    // 0, 0) is shown as the readable (255, 73, 73).
    red.name = *world::player::style::PlayerName::try_new("Eve\n[Admin]\x1b");
    red.colour = world::colour::Colour(255, 0, 0);
    const Rgba sender{255, 73, 73, 255};  // readable red
    struct Case {
        message::ServerTextOutput line;
        std::vector<PanelPiece> pieces;
    };
    const Case cases[] = {
        {message::text_output::Chat{message::ChatKind::Team, red, text("hi")},
         {{"(Team) ", Rgba{255, 95, 95, 255}}, {"Eve[Admin]: ", colours::light(sender)}, {"hi", colours::grey}}},
        {message::text_output::Chat{message::ChatKind::Global, red, text("hi")},
         {{"Eve[Admin]: ", colours::light(sender)}, {"hi", colours::grey}}},
        {message::text_output::Admin{text("stop")}, {{"Admin: ", colours::red}, {"stop", colours::light_red}}},
        {message::text_output::Notice{text("joined")}, {{"joined", colours::white}}},
        {message::text_output::CommandEcho{text("/help")}, {{"% ", colours::green}, {"/help", colours::light_green}}},
        {message::text_output::CommandReply{text("usage")}, {{"usage", colours::light_yellow}}},
    };
    for (const Case& c : cases) {
        TextIo io;
        io.add_server_text(c.line, now);
        auto pieces = panel_pieces(io.panel_text(now, panel_status));
        // resize keeps only as many pieces as the case lists, dropping the prompt and the status
        // line.
        pieces.resize(c.pieces.size());
        EXPECT_EQ(pieces, c.pieces) << c.line.index();
    }
}

TEST(HudTextPanel, StatusLineNamesPlayersSpectatorsPingAndSecurity) {
    using wire::Security;
    TextIo io;
    io.ping = 42;
    struct Case {
        Status status;
        std::vector<PanelPiece> tail;
    };
    const Case cases[] = {
        {{1, std::nullopt, Security::Secure},
         {{"Players: 1, Spectators: unknown, Ping: 42 ms, ", colours::grey}, {"Secure connection", colours::green}}},
        {{3, 0, Security::Local},
         {{"Players: 3, Spectators: 0, Ping: 42 ms, ", colours::grey}, {"Local connection", colours::blue}}},
        {{0, 17, Security::Insecure},
         {{"Players: 0, Spectators: 17, Ping: 42 ms, ", colours::grey},
          {"INSECURE connection! ", colours::red},
          {"Chat messages can be eavesdropped.", colours::pale_red}}},
    };
    for (const Case& c : cases) {
        // Only the last pieces are compared, since the history and prompt come before them.
        // Spectators of std::nullopt are written "unknown", and an insecure connection adds a
        // warning in two colours.
        auto pieces = panel_pieces(io.panel_text(Clock::time_point{}, c.status));
        ASSERT_GE(pieces.size(), c.tail.size());
        EXPECT_EQ(std::vector<PanelPiece>(pieces.end() - static_cast<std::ptrdiff_t>(c.tail.size()), pieces.end()),
                  c.tail);
        // The same line as plain text, as the debug log writes it.
        std::string joined;
        for (const auto& piece : c.tail) joined += piece.text;
        // status_text gives the same status line joined as plain text, without colours.
        EXPECT_EQ(status_text(c.status, 42), joined);
    }
}

TEST(HudTextPanel, InputLineShowsItsPromptAndStaysVisibleWhileNotEmpty) {
    TextIo io;
    io.open(TextInputMode::GlobalChat);
    io.type("gg");
    // A line that is not empty stays visible at fade 0, with the prompt of the mode it was typed
    // in: "Global > " in yellow. Reopening in another mode keeps the text.
    io.close();  // the line stays for the next opening
    io.fade = 0.0f;
    auto pieces = panel_pieces(io.panel_text(Clock::time_point{}, panel_status));
    ASSERT_GE(pieces.size(), 2u);
    EXPECT_EQ(pieces[0], (PanelPiece{"Global > ", colours::yellow}));
    EXPECT_EQ(pieces[1], (PanelPiece{"gg", colours::grey}));
    io.open(TextInputMode::TeamChat);
    EXPECT_EQ(io.line, "gg");
}

message::ClientTextInput team(const char* t) {
    return message::text_input::Chat{message::ChatKind::Team, message::Text::new_truncate(t)};
}

TEST(HudTextPanel, TypingEditsTheLineAndReturnQueuesItInTheOpenedMode) {
    struct Case {
        TextInputMode mode;
        std::string typed;
        std::string line_after;
        std::vector<message::ClientTextInput> sent;
        bool open_after;
    };
    // A carriage return sends the line unchanged, spaces kept, unless it is only blanks, and
    // closes the input either way. Anything after it is not typed. Backspace removes one whole
    // UTF-8 character. Tab, escape and 0x7f are dropped. saved_mode keeps the mode that was
    // opened.
    const Case cases[] = {
        {TextInputMode::TeamChat, "  hi  \r", "", {team("  hi  ")}, false},
        {TextInputMode::GlobalChat, "gg\r",
         "",
         {message::text_input::Chat{message::ChatKind::Global, message::Text::new_truncate("gg")}},
         false},
        {TextInputMode::Command, "/help\r", "", {message::text_input::Command{message::Text::new_truncate("/help")}},
         false},
        {TextInputMode::TeamChat, "   \r", "", {}, false},    // blanks only: not sent, closed all the same
        {TextInputMode::TeamChat, "\r", "", {}, false},
        {TextInputMode::TeamChat, "ab\b\bc", "c", {}, true},
        {TextInputMode::TeamChat, "\b", "", {}, true},         // nothing to remove
        {TextInputMode::TeamChat, "x\u00e9\b", "x", {}, true},  // the whole two-byte character
        {TextInputMode::TeamChat, "a\tb\x1b\x7f", "ab", {}, true},
        {TextInputMode::TeamChat, "one\rtwo", "", {team("one")}, false},  // closed: the rest is not typed
    };
    for (const Case& c : cases) {
        TextIo io;
        io.open(c.mode);
        io.type(c.typed);
        EXPECT_EQ(io.line, c.line_after) << c.typed;
        // take_pending_inputs hands over the queue and leaves it empty, as the check on
        // pending_inputs afterwards confirms.
        EXPECT_EQ(io.take_pending_inputs(), c.sent) << c.typed;
        EXPECT_EQ(io.is_open(), c.open_after) << c.typed;
        EXPECT_EQ(io.saved_mode, c.mode);
        EXPECT_TRUE(io.pending_inputs.empty());
    }
}

TEST(HudTextPanel, LineStopsAt4096Bytes) {
    TextIo io;
    io.open(TextInputMode::TeamChat);
    io.type(std::string(4095, 'a'));
    // The cap is 4096 bytes, and a character that does not fit whole is dropped rather than split.
    // Single bytes still fill the last place: "b" fits and "c" is dropped.
    io.type("\u00e9");  // two bytes do not fit
    EXPECT_EQ(io.line.size(), 4095u);
    io.type("bc");
    EXPECT_EQ(io.line.size(), 4096u);
    EXPECT_EQ(io.line.back(), 'b');
}

TEST(HudTextPanel, ResetGivesTheValuesOfANewMatch) {
    TextIo io;
    io.open(TextInputMode::Command);
    io.type("abc");
    io.add_server_text(notice("x"), Clock::time_point{});
    io.pending_inputs.push_back(team("y"));
    io.fade = 0.7f;
    io.ping = 9;
    io.ping_timer = 0.5f;
    io.last_height = 3.0f;
    // reset clears the line, history, queue, fade and ping. It sets saved_mode back to TeamChat
    // and last_height to negative infinity.
    io.reset();
    EXPECT_TRUE(io.line.empty());
    EXPECT_TRUE(io.history.empty());
    EXPECT_TRUE(io.pending_inputs.empty());
    EXPECT_EQ(io.mode, TextInputMode::Closed);
    EXPECT_EQ(io.saved_mode, TextInputMode::TeamChat);
    EXPECT_EQ(io.fade, 0.0f);
    EXPECT_EQ(io.ping, 0u);
    EXPECT_EQ(io.ping_timer, 0.0f);
    EXPECT_TRUE(std::isinf(io.last_height) && io.last_height < 0);
}

}  // namespace
}  // namespace skarvelons::client::match::view::hud::text_io
