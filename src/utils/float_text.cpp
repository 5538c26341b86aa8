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

template <class F>
std::string plain(F v) {
    if (!std::isfinite(v)) return special(v);
    return chars(v, std::chars_format::fixed);
}

}  // namespace

std::string float_plain(float v) { return plain(v); }
std::string float_plain(double v) { return plain(v); }

}  // namespace skarvelons::utils
