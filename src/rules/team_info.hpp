#pragma once
// The team names players may type: every team name and alias, and per team
// its short name for lists.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "world/team.hpp"

namespace skarvelons::rules {

struct TeamInfo {
    std::map<std::string, world::team::TeamId, std::less<>> names;  // name or alias to its team
    std::vector<std::optional<std::string>> short_names;               // by TeamId

    // Enters the next team (its TeamId is the number of teams so far): its
    // name, then its aliases; a text already entered by any team is refused.
    std::expected<void, std::string> add_team(std::string_view name, std::span<const std::string> aliases);
};

}  // namespace skarvelons::rules
