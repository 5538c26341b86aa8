/*
 * Computes what the match timer shows: `displayed` moves the server's clock on by the display
 * offset without passing its limit or running back past last frame's value, and `text` prints that
 * value as seconds, m:ss or h:mm:ss with up to three decimals.
 */
#include "client/match/view/hud/timer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include <fmt/format.h>

namespace skarvelons::client::match::view::hud::timer {

namespace {

using wire::timer::Counting;
using wire::timer::Format;
using wire::timer::Precision;

// The number wins over NaN, so a NaN `previous` never sticks; only two NaNs give NaN.
double max_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::max(a, b);
}

double min_of(double a, double b) {
    if (std::isnan(a)) return b;
    if (std::isnan(b)) return a;
    return std::min(a, b);
}

std::uint64_t saturating_u64(double x) {
    // NaN and values up to 0 give 0, and 2^64 and above give the maximum, where the cast itself
    // would be undefined.
    if (!(x > 0.0)) return 0;
    if (x >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(x);
}

std::string minutes_seconds(std::uint64_t s) {
    if (s < 60) return fmt::format("{}", s);
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

}  // namespace

double displayed(const Timer& timer, double previous, double t) {
    const bool up = timer.counting == Counting::Up;
    if (timer.paused) return up ? max_of(previous, timer.now) : min_of(previous, timer.now);
    return up ? max_of(previous, min_of(timer.now + t, timer.limit))
              : min_of(previous, max_of(timer.now - t, timer.limit));
}

std::string text(double v, const Timer& timer) {
    if (std::isnan(v)) return "NaN";
    std::string out = v < 0.0 ? "-" : "";
    if (std::isinf(v)) return out + "\u221e";
    std::uint64_t d = 1;
    unsigned digits = 0;
    switch (timer.precision) {
        case Precision::Integer: d = 1, digits = 0; break;
        case Precision::Deci: d = 10, digits = 1; break;
        case Precision::Centi: d = 100, digits = 2; break;
        case Precision::Milli: d = 1000, digits = 3; break;
    }
    const double scaled = v * static_cast<double>(d);
    // Counting down, 2.01 at Deci scales to 20.1 and rounds up to 21, showing "2.1", so the clock
    // reads 0 only once the value has reached 0.
    const double rounded = timer.counting == Counting::Up ? std::floor(scaled) : std::ceil(scaled);
    const std::uint64_t n = saturating_u64(std::fabs(rounded));
    // E.g. n = 1234 at Milli gives s = 1, f = 234, printed as "1.234".
    const std::uint64_t s = n / d, f = n % d;
    switch (timer.format) {
        case Format::S: out += fmt::format("{}", s); break;
        case Format::Mss: out += minutes_seconds(s); break;
        case Format::Hmmss:
            out += s < 3600 ? minutes_seconds(s) : fmt::format("{}:{:02}:{:02}", s / 3600, (s / 60) % 60, s % 60);
            break;
    }
    if (digits > 0) out += fmt::format(".{:0{}}", f, digits);
    return out;
}

}  // namespace skarvelons::client::match::view::hud::timer
