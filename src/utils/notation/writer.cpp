/*
 * Turns scalar values into the notation's text for the Writer, and tracks failures and nesting
 * depth. Floats always carry a decimal point when finite. Strings and characters are quoted and
 * escaped one character at a time: named escapes come first, then control and invisible characters
 * become hex code escapes, and everything else is written as UTF-8. Depth is checked against the
 * options' recursion limit.
 */
#include "utils/notation/writer.hpp"

#include <cmath>

#include <fmt/format.h>

#include "utils/float_text.hpp"
#include "utils/utf8/utf8.hpp"

namespace skarvelons::utils::notation {
namespace {

template <class F>
std::string float_text(F value) {
    std::string text = utils::float_plain(value);
    // Infinity and NaN stay as float_plain writes them; a finite 3 becomes "3.0" so that it reads
    // back as a float.
    if (std::isfinite(value) && text.find('.') == std::string::npos) text += ".0";
    return text;
}

struct Range {
    char32_t first;
    char32_t last;
};

// Characters that would be invisible or would change their neighbours when
// shown: formatting and separator characters, and the common combining marks.
constexpr Range hidden[] = {
    {0x00ad, 0x00ad},   {0x0300, 0x036f},   {0x0483, 0x0489},   {0x0591, 0x05bd},
    {0x061c, 0x061c},   {0x064b, 0x065f},   {0x180b, 0x180f},   {0x1ab0, 0x1aff},
    {0x1dc0, 0x1dff},   {0x200b, 0x200f},   {0x2028, 0x202e},   {0x2060, 0x206f},
    {0x20d0, 0x20ff},   {0xfe00, 0xfe0f},   {0xfe20, 0xfe2f},   {0xfeff, 0xfeff},
    {0xfff9, 0xfffb},   {0xe0000, 0xe007f}, {0xe0100, 0xe01ef},
};

bool needs_code_escape(char32_t c) {
    if (c < 0x20 || (c >= 0x7f && c < 0xa0)) return true;
    for (const auto& r : hidden) {
        if (c >= r.first && c <= r.last) return true;
    }
    return false;
}

void append_escaped(std::string& out, char32_t c) {
    switch (c) {
        case U'"': out += "\\\""; return;
        case U'\'': out += "\\'"; return;
        case U'\\': out += "\\\\"; return;
        case U'\t': out += "\\t"; return;
        case U'\r': out += "\\r"; return;
        case U'\n': out += "\\n"; return;
        case U'\0': out += "\\0"; return;
        default: break;
    }
    if (needs_code_escape(c)) {
        out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
    } else {
        utils::utf8::append(out, c);
    }
}

}  // namespace

void Writer::write_float(float value) { raw(float_text(value)); }
void Writer::write_float(double value) { raw(float_text(value)); }

void Writer::write_str(std::string_view text) {
    raw("\"");
    // next_char decodes one character and moves pos past it.
    for (std::size_t pos = 0; pos < text.size();) append_escaped(out_, utils::utf8::next_char(text, pos));
    raw("\"");
}

void Writer::write_char(char32_t c) {
    raw("'");
    append_escaped(out_, c);
    raw("'");
}

bool Writer::fail(std::string message) {
    // Only the first message is kept. The false return lets callers pass the failure straight up.
    if (!error_) error_ = std::move(message);
    return false;
}

bool Writer::enter() {
    // Each successful enter must be paired with leave, since depth_ is what counts against
    // recursion_limit.
    if (depth_ >= opts_.recursion_limit) {
        return fail(
            "Exceeded recursion limit, try increasing the limit and make sure that the writer "
            "is protected against a stack overflow");
    }
    ++depth_;
    return true;
}

}  // namespace skarvelons::utils::notation
