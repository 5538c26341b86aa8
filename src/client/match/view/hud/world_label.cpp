/*
 * Makes names fit for display: both entry points run `cleaned`, which decodes the text as UTF-8,
 * drops C0, DEL and C1 control characters and cuts after `limit` kept characters.
 */
#include "client/match/view/hud/world_label.hpp"

#include <cstdint>

#include "utils/utf8/utf8.hpp"

namespace skarvelons::client::match::view::hud::world_label {

namespace {

bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7f && c <= 0x9f); }

// Control characters dropped, at most `limit` characters, then "…" when
// more follow.
std::string cleaned(std::string_view text, std::size_t limit) {
    std::string out;
    out.reserve(text.size());
    std::size_t copied = 0;
    for (std::size_t i = 0; i < text.size();) {
        const char32_t c = utils::utf8::next_char(text, i);
        if (is_control(c)) continue;
        // Reached only when another kept character follows, so a name of exactly `limit`
        // characters gets no "…".
        if (copied == limit) {
            out += "\u2026";
            break;
        }
        utils::utf8::append(out, c);
        ++copied;
    }
    return out;
}

}  // namespace

std::string process(std::string_view text) { return cleaned(text, MAX_CHARS); }

std::string without_controls(std::string_view text) { return cleaned(text, SIZE_MAX); }

}  // namespace skarvelons::client::match::view::hud::world_label
