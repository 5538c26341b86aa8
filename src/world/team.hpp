/*
 * Names a team by its index into the world's teams and describes each team by its name text and a
 * colour. Both records give a type name and a field table to the common field code, and TeamId is
 * marked as a tuple record whose only field is "0". TeamId orders by its value, and its hash is
 * the hash of that value, so it can key unordered containers.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>

#include "utils/arc_str.hpp"
#include "utils/fields.hpp"
#include "world/colour.hpp"

namespace skarvelons::world::team {

// Index into the world's teams; a value at or beyond their number names no
// team.
struct TeamId {
    std::uint32_t value = 0;

    constexpr TeamId() = default;
    constexpr explicit TeamId(std::uint32_t v) : value(v) {}

    friend constexpr auto operator<=>(const TeamId&, const TeamId&) = default;

    static constexpr std::string_view type_name = "TeamId";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &TeamId::value)};
};

struct Team {
    utils::ArcStr name;
    colour::Colour colour;

    friend bool operator==(const Team&, const Team&) = default;

    static constexpr std::string_view type_name = "Team";
    static constexpr auto fields = std::tuple{
        utils::fields::required("name", &Team::name),
        utils::fields::required("colour", &Team::colour),
    };
};

}  // namespace skarvelons::world::team

template <>
struct std::hash<skarvelons::world::team::TeamId> {
    std::size_t operator()(const skarvelons::world::team::TeamId& id) const noexcept {
        return std::hash<std::uint32_t>{}(id.value);
    }
};
