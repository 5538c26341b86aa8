#include "utils/escape/escape.hpp"

#include <algorithm>
#include <iterator>
#include <cstdint>

#include <fmt/format.h>

namespace skarvelons::utils::escape {

namespace {

struct Range {
    char32_t first;
    char32_t last;
};

constexpr Range alnum_ranges[] = {
#include "utils/escape/alnum_table.inc"
};

void append_unicode_escape(std::string& out, char32_t c) {
    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", static_cast<std::uint32_t>(c));
}

}  // namespace

bool is_alphanumeric(char32_t c) {
    // upper_bound finds the first range starting after c, so c is alphanumeric only if the range
    // before it reaches c. Example: with ranges {10,20} and {30,40}, c = 25 lands after the first
    // range, whose end 20 is below 25.
    auto it = std::upper_bound(std::begin(alnum_ranges), std::end(alnum_ranges), c,
                               [](char32_t v, const Range& r) { return v < r.first; });
    if (it == std::begin(alnum_ranges)) return false;
    return c <= std::prev(it)->last;
}

void append_selected(std::string& out, char32_t c) {
    switch (c) {
        case '\t': out += "\\t"; return;
        case '\n': out += "\\n"; return;
        case '\r': out += "\\r"; return;
        case '"': out += "\\\""; return;
        case '\'': out += "\\'"; return;
        case '\\': out += "\\\\"; return;
        default: break;
    }
    if (c >= 0x20 && c <= 0x7e) {
        out.push_back(static_cast<char>(c));
    } else {
        append_unicode_escape(out, c);
    }
}

void append_unselected(std::string& out, char32_t c) {
    if (c <= 0x7e) {
        out.push_back(static_cast<char>(c));
    } else if (is_alphanumeric(c)) {
        utf8::append(out, c);
    } else {
        append_unicode_escape(out, c);
    }
}

}  // namespace skarvelons::utils::escape
