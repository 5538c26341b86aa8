/*
 * Resolves the colour choice of a team zone or flag to a colour with opacity. Both resolve methods
 * share resolve_choice and differ only in the base colour and the default opacity they pass.
 */
#include "rules/config/teams.hpp"

namespace skarvelons::rules::config {
namespace {

world::Colour halved(world::Colour c) {
    // Integer division darkens each channel; for example, NO_TEAM_COLOUR 255, 63, 31 becomes 127,
    // 31, 15.
    return world::Colour(c.r() / 2, c.g() / 2, c.b() / 2);
}

world::ColourAlpha resolve_choice(const colour_choice::Variant& choice, world::Colour base,
                                  std::uint8_t default_alpha) {
    return std::visit(
        [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, colour_choice::Custom>) {
                // Custom ignores the team colour, so the zone or flag looks the same for every
                // team.
                return c.colour;
            } else if constexpr (std::is_same_v<C, colour_choice::CustomAlpha>) {
                return world::ColourAlpha(base, c.alpha);
            } else {
                return world::ColourAlpha(base, default_alpha);
            }
        },
        choice);
}

}  // namespace

world::ColourAlpha TeamZoneColour::resolve(world::Colour team) const {
    // The base is halved before the choice is applied, so CustomAlpha also gets the darker colour.
    return resolve_choice(*this, halved(team), 127);
}

world::ColourAlpha FlagColour::resolve(world::Colour team) const {
    return resolve_choice(*this, team, 255);
}

}  // namespace skarvelons::rules::config
