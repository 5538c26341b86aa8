/*
 * Checks scoring settings and returns the message text on failure. validate compares a
 * controller's score bounds with each other and with the initial score. The check_notation
 * overloads refuse bad times in occupation zones and time listeners, returning nullopt when the
 * values are accepted.
 */
#include "rules/config/scoring.hpp"

#include <cmath>

#include <fmt/format.h>

namespace skarvelons::rules::config::scoring {

std::expected<void, std::string> ScoringControllerSubconfig::validate() const {
    // This is checked only when both bounds are set; an absent bound leaves that side open.
    if (min && max && *max < *min) {
        return std::unexpected(fmt::format("min score = {} > max score = {}", *min, *max));
    }
    if (min && init < *min) return std::unexpected(fmt::format("init score = {} < min = {}", init, *min));
    if (max && init > *max) return std::unexpected(fmt::format("init score = {} > max = {}", init, *max));
    return {};
}

namespace {

std::optional<std::string> positive_seconds(std::string_view what, float value) {
    // NaN fails both tests and is reported; isfinite also rejects +inf.
    if (std::isfinite(value) && value > 0.0f) return std::nullopt;
    return fmt::format("invalid {}: expected a finite number of seconds above 0, found {}", what, value);
}

}  // namespace

std::optional<std::string> check_notation(const OccupationZone& zone) {
    // Unlike `period`, a capture time of exactly 0 is accepted; only negative or non-finite values
    // are refused.
    if (!std::isfinite(zone.capture_time) || zone.capture_time < 0.0f) {
        return fmt::format(
            "invalid `capture_time` in `OccupationZone`: expected a finite number of seconds of "
            "0 or more, found {}",
            zone.capture_time);
    }
    // The capture time is checked first, so a zone with both values wrong reports only the capture
    // time.
    return positive_seconds("`period` in `OccupationZone`", zone.period);
}

namespace listener {

std::optional<std::string> check_notation(const Time& time) {
    return positive_seconds("period in `Time`", time.period);
}

}  // namespace listener

}  // namespace skarvelons::rules::config::scoring
