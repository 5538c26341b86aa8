/*
 * Maps each team's name and aliases to its id for typed lookup, and keeps per team a short name:
 * its shortest alias, if that is no longer than the name.
 */
#include "rules/team_info.hpp"

#include <fmt/format.h>

namespace skarvelons::rules {

std::expected<void, std::string> TeamInfo::add_team(std::string_view name, std::span<const std::string> aliases) {
    // The id is the number of teams entered so far, so ids run 0, 1, 2… in call order.
    const world::team::TeamId id{static_cast<std::uint32_t>(short_names.size())};
    auto enter = [&](std::string_view text) -> std::expected<void, std::string> {
        if (!names.emplace(std::string{text}, id).second) {
            return std::unexpected(fmt::format("duplicate team name/alias of \"{}\"", text));
        }
        return {};
    };
    if (auto r = enter(name); !r) return r;
    const std::string* shortest = nullptr;
    for (const std::string& alias : aliases) {
        if (auto r = enter(alias); !r) return r;
        // The strict `<` keeps the first of equally short aliases.
        if (!shortest || alias.size() < shortest->size()) shortest = &alias;
    }
    // For example, name "Red" with aliases "Re" and "R" gives "R". An alias longer than the name
    // gives none.
    if (shortest && shortest->size() <= name.size()) {
        short_names.emplace_back(*shortest);
    } else {
        short_names.emplace_back(std::nullopt);
    }
    return {};
}

}  // namespace skarvelons::rules
