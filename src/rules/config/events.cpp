/*
 * Turns the float written for an ammunition count into an AmmoCount: read_notation reads a double
 * through the Reader and passes it to ammo_count_from.
 */
#include "rules/config/events.hpp"

#include <algorithm>
#include <cmath>

#include "utils/notation/reader.hpp"

namespace skarvelons::rules::config::events {

world::player::ammo_count::AmmoCount ammo_count_from(double value) {
    using world::player::ammo_count::AmmoCount;
    if (value == INFINITY) return AmmoCount::infinite();
    // The negated test also catches NaN, which would otherwise pass through std::min and reach the
    // integer cast.
    if (!(value > 0.0)) return AmmoCount(0);
    constexpr double cap = AmmoCount::INFINITE - 1;
    // Clamping before the cast keeps the value in range of std::uint32_t: 3.9 becomes 3, and 1e12
    // becomes the cap.
    return AmmoCount(static_cast<std::uint32_t>(std::min(std::trunc(value), cap)));
}

}  // namespace skarvelons::rules::config::events

namespace skarvelons::utils::notation {

bool read_notation(Reader& r, world::player::ammo_count::AmmoCount& out) {
    double value = 0.0;
    // When the read fails, `out` is left as it was.
    if (!r.read(value)) return false;
    out = rules::config::events::ammo_count_from(value);
    return true;
}

}  // namespace skarvelons::utils::notation
