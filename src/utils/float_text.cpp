#include "utils/float_text.hpp"

#include <charconv>
#include <cmath>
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

// 1.5e-07 -> 1.5e-7, 1e+20 -> 1e20
std::string tidy_exponent(std::string s) {
    auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::string mantissa = s.substr(0, e);
    std::string exp = s.substr(e + 1);
    bool negative = false;
    if (!exp.empty() && (exp[0] == '+' || exp[0] == '-')) {
        negative = exp[0] == '-';
        exp.erase(0, 1);
    }
    auto nz = exp.find_first_not_of('0');
    exp = nz == std::string::npos ? "0" : exp.substr(nz);
    return mantissa + "e" + (negative ? "-" : "") + exp;
}

template <class F>
std::string debug(F v) {
    if (!std::isfinite(v)) return special(v);
    F a = std::fabs(v);
    if (a != 0 && (a < F(1e-4) || a >= F(1e16))) {
        return tidy_exponent(chars(v, std::chars_format::scientific));
    }
    std::string s = chars(v, std::chars_format::fixed);
    if (s.find('.') == std::string::npos) s += ".0";
    return s;
}

template <class F>
std::string plain(F v) {
    if (!std::isfinite(v)) return special(v);
    return chars(v, std::chars_format::fixed);
}

}  // namespace

std::string float_debug(float v) { return debug(v); }
std::string float_debug(double v) { return debug(v); }
std::string float_plain(float v) { return plain(v); }
std::string float_plain(double v) { return plain(v); }

}  // namespace skarvelons::utils
