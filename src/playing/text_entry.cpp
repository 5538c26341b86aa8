/*
 * Builds the one chat or command line a player types, one UTF-8 character at a time. Malformed
 * bytes are skipped. Backspace removes a whole character. Return closes the line and turns it into
 * a message of the kind last opened. `saved_mode` outlives a close, so reopening keeps both the
 * text and its kind.
 */
#include "playing/text_entry.hpp"

#include <utility>

#include "utils/utf8/utf8.hpp"

namespace skarvelons::playing {

namespace msg = net::message;

namespace {

bool is_white_space(char32_t c) {
    return (c >= 9 && c <= 13) || c == 32 || c == 0x85 || c == 0xa0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200a) ||
           c == 0x2028 || c == 0x2029 || c == 0x202f || c == 0x205f || c == 0x3000;
}

// Byte length of a well-formed character starting at `pos`, 0 when the
// byte there does not start one.
std::size_t well_formed_length(std::string_view text, std::size_t pos) {
    std::size_t next = pos;
    const char32_t c = utils::utf8::next_char(text, next);
    // next_char also gives `replacement` for malformed input, so that value counts as a real
    // character only when the bytes at `pos` are the literal sequence checked here.
    if (c == utils::utf8::replacement && !text.substr(pos).starts_with("\xef\xbf\xbd")) return 0;
    return next - pos;
}

// For example, "aé" is stored as 'a', 0xc3, 0xa9. `end` starts at 2, a continuation byte, and
// steps to 1, a lead byte, so resize(1) leaves "a". An empty line is left as it is.
void pop_last_char(std::string& line) {
    if (line.empty()) return;
    std::size_t end = line.size() - 1;
    // Continuation bytes belong to the character before them.
    while (end > 0 && (static_cast<unsigned char>(line[end]) & 0xc0) == 0x80) --end;
    line.resize(end);
}

}  // namespace

// An empty text counts as white space only.
bool only_white_space(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        if (!is_white_space(utils::utf8::next_char(text, pos))) return false;
    }
    return true;
}

void TextEntry::reset() {
    mode = TextInputMode::Closed;
    saved_mode = TextInputMode::TeamChat;
    line.clear();
}

// Asking for Closed changes nothing, not even the saved kind.
void TextEntry::open_as(TextInputMode kind) {
    if (kind == TextInputMode::Closed) return;
    mode = kind;
    saved_mode = kind;
}

void TextEntry::feed(std::string_view text, std::vector<msg::ClientTextInput>& sent) {
    std::size_t pos = 0;
    // The loop stops as soon as Return closes the line, so anything after Return in the same text
    // is dropped.
    while (pos < text.size() && open()) {
        const std::size_t len = well_formed_length(text, pos);
        // A malformed byte is skipped on its own, and decoding tries again at the next byte.
        if (len == 0) {
            ++pos;
            continue;
        }
        const std::string_view ch = text.substr(pos, len);
        pos += len;
        std::size_t at = 0;
        const char32_t c = utils::utf8::next_char(ch, at);
        if (c == BACKSPACE) {
            pop_last_char(line);
        } else if (c == CARRIAGE_RETURN) {
            std::string taken = std::exchange(line, std::string());
            mode = TextInputMode::Closed;
            // A blank line still closes the entry, but it sends nothing.
            if (only_white_space(taken)) continue;
            auto body = msg::Text::try_new(std::move(taken));
            if (!body) continue;  // cannot happen: the line never grows past the limit
            // The kind comes from `saved_mode`, because `mode` is already Closed here; TeamChat
            // and any other value send team chat.
            switch (saved_mode) {
            case TextInputMode::GlobalChat: sent.push_back(msg::text_input::Chat{msg::ChatKind::Global, *body}); break;
            case TextInputMode::Command: sent.push_back(msg::text_input::Command{*body}); break;
            default: sent.push_back(msg::text_input::Chat{msg::ChatKind::Team, *body}); break;
            }
        } else if (c < 32 || c == 127) {
            // Other control characters are not typed.
        } else if (line.size() + len <= MAX_LINE_BYTES) {
            line.append(ch);
        }
    }
}

}  // namespace skarvelons::playing
