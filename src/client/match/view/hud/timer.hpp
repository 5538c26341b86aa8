#pragma once
// The match timer in the top-right corner: the value shown this frame
// (never running backwards between two timer messages) and its text.

#include <string>

#include "wire/timer.hpp"

namespace skarvelons::client::match::view::hud::timer {

using wire::timer::Timer;

// The value to show: the server's clock moved on by the display time offset
// `t` (up to its limit) while running, but never back past `previous`, the
// value shown last frame. Operands that are not numbers are passed over.
double displayed(const Timer& timer, double previous, double t);

// "NaN", "∞" or "-∞", or the value in the timer's format and precision,
// rounded towards the direction of counting.
std::string text(double value, const Timer& timer);

}  // namespace skarvelons::client::match::view::hud::timer
