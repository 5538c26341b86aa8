/*
 * Writes the scalar and text pieces of the debug forms. Integers go through fmt, floats get a
 * fixed or scientific form that always shows a fraction or an exponent, and texts are quoted with
 * escapes.
 */
#include "utils/debug/debug.hpp"

#include <charconv>
#include <cmath>

#include <fmt/format.h>

namespace skarvelons::utils::debug {

void write_uint(std::string& out, std::uint64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }
void write_int(std::string& out, std::int64_t v) { fmt::format_to(std::back_inserter(out), "{}", v); }

void write_float(std::string& out, double v, bool is_f32) {
    if (std::isnan(v)) {
        out += "NaN";
        return;
    }
    if (std::isinf(v)) {
        out += v < 0 ? "-inf" : "inf";
        return;
    }
    char buf[64];
    // The range test runs in the value's own precision: 0.0001f is just
    // below 1e-4 as a double but not as a float.
    const bool sci = is_f32 ? (v != 0.0 && !(1e-4f <= std::fabs(static_cast<float>(v)) &&
                                             std::fabs(static_cast<float>(v)) < 1e16f))
                            : (v != 0.0 && !(1e-4 <= std::fabs(v) && std::fabs(v) < 1e16));
    // Nonzero magnitudes below 1e-4 or from 1e16 up use scientific form. Zero and everything in
    // between use fixed form.
    const auto fmt_kind = sci ? std::chars_format::scientific : std::chars_format::fixed;
    // Without a precision, to_chars writes the shortest text that reads back to the same value in
    // the chosen type.
    std::to_chars_result r = is_f32 ? std::to_chars(buf, buf + sizeof buf, static_cast<float>(v), fmt_kind)
                                    : std::to_chars(buf, buf + sizeof buf, v, fmt_kind);
    std::string_view s(buf, static_cast<std::size_t>(r.ptr - buf));
    if (sci) {
        // "1.5e+16" -> "1.5e16", "1e-07" -> "1e-7"
        const auto e = s.find('e');
        out += s.substr(0, e);
        out += 'e';
        std::string_view exp = s.substr(e + 1);
        if (!exp.empty() && exp[0] == '-') {
            out += '-';
            exp.remove_prefix(1);
        } else if (!exp.empty() && exp[0] == '+') {
            exp.remove_prefix(1);
        }
        while (exp.size() > 1 && exp[0] == '0') exp.remove_prefix(1);
        out += exp;
    } else {
        out += s;
        // In fixed form whole values print without a point, so 2 becomes "2.0".
        if (s.find('.') == std::string_view::npos) out += ".0";
    }
}

void write_quoted(std::string& out, std::string_view text) {
    out += '"';
    for (unsigned char c : text) {
        switch (c) {
            case '"': out += "\\\""; break;
            case '\\': out += "\\\\"; break;
            case '\n': out += "\\n"; break;
            case '\r': out += "\\r"; break;
            case '\t': out += "\\t"; break;
            case '\0': out += "\\0"; break;
            default:
                if (c < 0x20 || c == 0x7f) {
                    fmt::format_to(std::back_inserter(out), "\\u{{{:x}}}", c);
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    out += '"';
}

std::string quoted(std::string_view text) {
    std::string out;
    write_quoted(out, text);
    return out;
}

}  // namespace skarvelons::utils::debug
