#pragma once
// Rewrites a text so that chosen characters become visible escape sequences:
// log lines use it so that a record never spans two lines, build information
// so that a peer's text cannot move the terminal's cursor.

#include <cstddef>
#include <string>
#include <string_view>

#include "utils/utf8/utf8.hpp"

namespace skarvelons::utils::escape {

// Unicode alphanumeric: the Alphabetic property, or general category Nd, Nl or No.
bool is_alphanumeric(char32_t c);

// The default escape of a selected character: \t \n \r \" \' \\, printable
// ASCII as itself, everything else as \u{hex}.
void append_selected(std::string& out, char32_t c);
// An unselected character: ASCII up to 0x7e (controls included) as itself,
// above 0x7e as itself only when alphanumeric, else as \u{hex}.
void append_unselected(std::string& out, char32_t c);

// Malformed UTF-8 bytes read as U+FFFD and so come out as \u{fffd}.
// `select(c)` says whether the character c is to be escaped.
template <class Select>
std::string escape(std::string_view text, Select&& select) {
    std::string out;
    out.reserve(text.size());
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c = utf8::next_char(text, pos);
        if (select(c)) {
            append_selected(out, c);
        } else {
            append_unselected(out, c);
        }
    }
    return out;
}

// Log lines: every character below U+0020.
inline constexpr auto log_selection = [](char32_t c) { return c < 0x20; };
// Build information: characters below U+0020 except line feed and carriage return.
inline constexpr auto info_selection = [](char32_t c) { return c < 0x20 && c != '\n' && c != '\r'; };

}  // namespace skarvelons::utils::escape
