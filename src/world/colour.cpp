/*
 * Parses a colour from text, either a name from NAMES or '#' and three two-character hexadecimal
 * components read by hex_pair; any failure gives a short error message instead of a Colour.
 */
#include "world/colour.hpp"

#include <optional>

namespace skarvelons::world::colour {

namespace {

std::optional<std::uint8_t> hex_digit(char c) {
    if (c >= '0' && c <= '9') return static_cast<std::uint8_t>(c - '0');
    if (c >= 'a' && c <= 'f') return static_cast<std::uint8_t>(c - 'a' + 10);
    if (c >= 'A' && c <= 'F') return static_cast<std::uint8_t>(c - 'A' + 10);
    return std::nullopt;
}

// One component as the standard unsigned parser reads it in base 16: two
// digits, or a plus sign followed by one digit.
std::optional<std::uint8_t> hex_pair(char a, char b) {
    auto lo = hex_digit(b);
    if (!lo) return std::nullopt;
    // A '+' before the low digit is accepted as the unsigned parser would, so "#+f+f+f" gives (15,
    // 15, 15).
    if (a == '+') return lo;
    auto hi = hex_digit(a);
    if (!hi) return std::nullopt;
    return static_cast<std::uint8_t>(*hi * 16 + *lo);
}

}  // namespace

std::expected<Colour, std::string> Colour::try_from(std::string_view text) {
    // The names run from 3 to 9 bytes, so other lengths skip the table.
    if (text.size() >= 3 && text.size() <= 9) {
        for (const auto& n : NAMES) {
            if (n.name == text) return n.colour;
        }
    }
    if (!text.empty() && text[0] == '#') {
        // A '#' text that is not exactly seven bytes long fails before any digit is read.
        if (text.size() != 7) return std::unexpected(std::string("expected six hexadecimal digits"));
        auto r = hex_pair(text[1], text[2]);
        auto g = hex_pair(text[3], text[4]);
        auto b = hex_pair(text[5], text[6]);
        if (!r || !g || !b) return std::unexpected(std::string("invalid hexadecimal"));
        return Colour(*r, *g, *b);
    }
    return std::unexpected(std::string("unknown colour"));
}

}  // namespace skarvelons::world::colour
