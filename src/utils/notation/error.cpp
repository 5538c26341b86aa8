/*
 * Builds the texts that go into notation error messages: the "line:col: message" form, names as
 * they are shown, lists of expected names, element counts and single bytes shown as characters.
 * Every function returns a new string. identifier_text formats each name that one_of_text lists.
 */
#include "utils/notation/error.hpp"

#include <fmt/format.h>

#include "utils/debug/debug.hpp"
#include "utils/notation/chars.hpp"

namespace skarvelons::utils::notation {

std::string Error::display() const { return fmt::format("{}:{}: {}", pos.line, pos.col, message); }

std::string identifier_text(std::string_view name) {
    // An empty name starts out invalid, so it is shown quoted with the invalid-identifier suffix.
    bool raw = !name.empty();
    for (unsigned char c : name) raw = raw && chars::is_ident_raw(c);
    if (!raw) return quoted(name) + "_[invalid identifier]";
    // Only a name that also follows the standard identifier rules is shown without r#. For
    // example, "ab" gives `ab` and "a.b" gives `r#a.b`.
    bool std_ident = chars::is_ident_first(static_cast<unsigned char>(name[0]));
    for (unsigned char c : name.substr(1)) std_ident = std_ident && chars::is_ident_other(c);
    return std_ident ? fmt::format("`{}`", name) : fmt::format("`r#{}`", name);
}

std::string one_of_text(std::span<const std::string_view> names, std::string_view none) {
    switch (names.size()) {
        case 0: return fmt::format("there are no {}", none);
        case 1: return fmt::format("expected {} instead", identifier_text(names[0]));
        case 2:
            return fmt::format("expected either {} or {} instead", identifier_text(names[0]),
                               identifier_text(names[1]));
        default: {
            std::string out = "expected one of " + identifier_text(names[0]);
            for (auto name : names.subspan(1)) out += ", " + identifier_text(name);
            return out + " instead";
        }
    }
}

std::string elements_text(std::size_t n) {
    if (n == 0) return "zero elements";
    if (n == 1) return "one element";
    return fmt::format("{} elements", n);
}

// A byte shown as a character in single quotes, escaped as a debug text
// escapes it (the byte taken as the code point of the same number).
std::string byte_char_text(int byte) {
    const auto c = static_cast<unsigned>(byte);
    std::string body;
    switch (c) {
        case '\0': body = "\\0"; break;
        case '\t': body = "\\t"; break;
        case '\r': body = "\\r"; break;
        case '\n': body = "\\n"; break;
        case '\'': body = "\\'"; break;
        case '\\': body = "\\\\"; break;
        default:
            // Printable ASCII and Latin-1 from 0xA1 upward stand as themselves, except the soft
            // hyphen 0xAD. Every other byte becomes a hex escape.
            if ((c >= 0x20 && c <= 0x7e) || (c >= 0xa1 && c != 0xad)) {
                if (c < 0x80) {
                    body = static_cast<char>(c);
                } else {
                    // A byte from 0xA1 to 0xFF is written as the two-byte UTF-8 form of that code
                    // point. For example, 0xE9 gives 0xC3 then 0xA9.
                    body += static_cast<char>(0xc0 | (c >> 6));
                    body += static_cast<char>(0x80 | (c & 0x3f));
                }
            } else {
                body = fmt::format("\\u{{{:x}}}", c);
            }
    }
    return "'" + body + "'";
}

std::string quoted(std::string_view text) { return debug::quoted(text); }

}  // namespace skarvelons::utils::notation
