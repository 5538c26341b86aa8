/*
 * Turns a float or double into its shortest round-trip digits, written without an exponent.
 * std::to_chars gives the scientific form, and plain shifts its decimal point by the exponent,
 * padding with zeros where needed. NaN and the two infinities get fixed words instead. Both public
 * overloads share the same template.
 */
#include "utils/float_text.hpp"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace skarvelons::utils {
namespace {

template <class F>
std::string special(F v) {
    if (std::isnan(v)) return "NaN";
    return v < 0 ? "-inf" : "inf";
}

template <class F>
std::string chars(F v, std::chars_format format) {
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, v, format);
    if (ec != std::errc{}) return "?";
    return std::string(buf, end);
}

// The shortest digits that read back as the value (the scientific form),
// written out without an exponent.
template <class F>
std::string plain(F v) {
    if (!std::isfinite(v)) return special(v);
    const std::string sci = chars(v, std::chars_format::scientific);
    std::size_t i = 0;
    std::string out;
    if (sci[i] == '-') {
        out += '-';
        ++i;
    }
    const std::size_t e = sci.find('e');
    std::string digits;
    for (; i < e; ++i) {
        if (sci[i] != '.') digits += sci[i];
    }
    // The point stands after `point` digits.
    const long point = 1 + std::stol(sci.substr(e + 1));
    const auto n = static_cast<long>(digits.size());
    if (point <= 0) {
        out += "0.";
        out.append(static_cast<std::size_t>(-point), '0');
        out += digits;
    } else if (point >= n) {
        out += digits;
        out.append(static_cast<std::size_t>(point - n), '0');
    } else {
        out += digits.substr(0, static_cast<std::size_t>(point));
        out += '.';
        out += digits.substr(static_cast<std::size_t>(point));
    }
    return out;
}

}  // namespace

std::string float_plain(float v) { return plain(v); }
std::string float_plain(double v) { return plain(v); }

}  // namespace skarvelons::utils
