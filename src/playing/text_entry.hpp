#pragma once
// The line a player types during a match: which kind of line is open, the
// kind last opened, and the text so far. Typed text and the Backspace and
// Return keys arrive as characters; Return hands the finished line on.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "net/message/message.hpp"

namespace skarvelons::playing {

enum class TextInputMode : std::uint8_t { TeamChat = 0, GlobalChat = 1, Command = 2, Closed = 3 };

inline constexpr std::size_t MAX_LINE_BYTES = 4096;
inline constexpr char32_t BACKSPACE = 8;
inline constexpr char32_t CARRIAGE_RETURN = 13;

struct TextEntry {
    TextInputMode mode = TextInputMode::Closed;
    // The kind of the line being typed, kept while it is closed.
    TextInputMode saved_mode = TextInputMode::TeamChat;
    std::string line;

    bool open() const { return mode != TextInputMode::Closed; }
    // A new match: nothing typed, closed, team chat next.
    void reset();
    // Opens a line of `kind` (not Closed); the text typed before stays.
    void open_as(TextInputMode kind);
    // Closes the line; its text stays for the next opening.
    void close() { mode = TextInputMode::Closed; }

    // Each character of `text` in turn, while open: backspace removes the
    // last character, carriage return takes the line out (a line with more
    // than white space goes to `sent`) and closes, other control characters
    // are dropped, anything else is appended while the line stays within
    // MAX_LINE_BYTES. Malformed UTF-8 bytes are dropped.
    void feed(std::string_view text, std::vector<net::message::ClientTextInput>& sent);
};

// Whether a text holds nothing but white space.
bool only_white_space(std::string_view text);

}  // namespace skarvelons::playing
