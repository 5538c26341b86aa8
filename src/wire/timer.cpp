/*
 * Works out the timer value the conditions compare, holding a running clock at its limit.
 */
#include "wire/timer.hpp"

#include <algorithm>
#include <cmath>

namespace skarvelons::wire::timer {

double Timer::value() const {
    if (paused) return now;
    if (std::isnan(now)) return limit;
    return counting == Counting::Up ? std::min(now, limit) : std::max(now, limit);
}

}  // namespace skarvelons::wire::timer
