#pragma once
// The text panel in the bottom-left corner: the newest server texts and chat
// lines (fading out after a minute, all shown again while typing), the line
// being typed with its prompt, and the connection's status line. Also the
// typed lines waiting to be sent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "client/gui/layout_job_helper.hpp"
#include "client/match/model/view_parts.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"
#include "world/vec2.hpp"

namespace skarvelons::client::match::view::hud::text_io {

using Clock = std::chrono::steady_clock;
using world::Vec2;

enum class TextInputMode : std::uint8_t { TeamChat = 0, GlobalChat = 1, Command = 2, Closed = 3 };

inline constexpr std::size_t HISTORY = 64;
inline constexpr std::size_t LINE_LIMIT = 4096;
// Lines shown while the input is closed: the newest six, for up to a minute.
inline constexpr std::size_t SHOWN_LINES = 6;
inline constexpr double SHOWN_SECONDS = 58.0;
inline constexpr double FADE_SECONDS = 2.0;
inline constexpr float TEXT_SIZE = 15.0f;

// Room for the panel left of the followed ship's health bar, in points;
// zero or less: no panel.
float panel_width(float screen_width);
// How much a closed panel shows a history line of `age` seconds that has
// `newer_or_equal` lines (itself included) at its age or newer.
float own_visibility(double age, std::size_t newer_or_equal);
// The fade one frame later: towards 1 while open, towards 0 while closed.
float next_fade(float fade, bool open, float dt);

// What the status line shows.
struct Status {
    std::size_t players = 0;
    std::optional<std::uint64_t> spectators;
    wire::Security security = wire::Security::Secure;
};

struct HistoryLine {
    wire::message::ServerTextOutput text;
    Clock::time_point at;
};

// A history line as plain text, and the status line.
std::string line_text(const wire::message::ServerTextOutput& text);
std::string status_text(const Status& status, std::uint64_t ping);

class TextIo final : public model::TextPanel {
public:
    std::string line;
    std::deque<HistoryLine> history;  // oldest first
    std::vector<wire::message::ClientTextInput> pending_inputs;
    Vec2 last_window_size{-std::numeric_limits<float>::infinity(), -std::numeric_limits<float>::infinity()};
    std::uint64_t ping = 0;  // milliseconds
    float fade = 0.0f;
    float last_height = -std::numeric_limits<float>::infinity();
    float ping_timer = 0.0f;
    TextInputMode saved_mode = TextInputMode::TeamChat;
    TextInputMode mode = TextInputMode::Closed;
    // The status line last written to the debug log.
    std::string logged_status;

    // The values of a new match.
    void reset();

    std::vector<wire::message::ClientTextInput> take_pending_inputs() override;
    void add_server_text(wire::message::ServerTextOutput text, Clock::time_point at) override;

    bool is_open() const { return mode != TextInputMode::Closed; }
    // Opens the input in `m` (which becomes the saved mode).
    void open(TextInputMode m);
    // Closes the input; the line stays for the next opening.
    void close() { mode = TextInputMode::Closed; }
    // Typed characters, in order: backspace (8) removes the last character,
    // carriage return (13) sends the line (unless it is only white space)
    // and closes the input, other control characters are ignored, the rest
    // is appended while the line stays within 4096 bytes.
    void type(std::string_view utf8);

    // Writes the status line to the debug log when it changed.
    void log_status(const Status& status);

    // Reads the round trip once a second.
    void read_ping(float dt, std::chrono::nanoseconds round_trip);

    // The panel's text for `now`: the history lines that show, the input
    // line and the status line. `fade` as advanced for this frame.
    gui::layout_job_helper::LayoutJobHelper panel_text(Clock::time_point now, const Status& status) const;

    // Once per frame, before the GUI pass: the fade, and the ping reading
    // while the panel has room. `screen` in points.
    void advance(Vec2 screen, float dt, std::chrono::nanoseconds round_trip);
    // The "text-panel" window inside the GUI pass (which may run twice);
    // nothing when the screen is too narrow.
    void render(Vec2 screen, Clock::time_point now, const Status& status);
};

}  // namespace skarvelons::client::match::view::hud::text_io
