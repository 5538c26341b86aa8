/*
 * A player identifier that wraps a 32-bit value and is ordered and compared by that value alone.
 * The std::hash specialisation forwards to the hash of the raw value, so ids can key unordered
 * containers. It is described to the field machinery as a one-field tuple record.
 */
#pragma once

#include <compare>
#include <cstdint>
#include <functional>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::world::player::id {

// Identifies a player within a world; players are kept ordered by it.
struct PlayerId {
    std::uint32_t value = 0;

    constexpr PlayerId() = default;
    constexpr explicit PlayerId(std::uint32_t v) : value(v) {}

    friend constexpr auto operator<=>(const PlayerId&, const PlayerId&) = default;

    static constexpr std::string_view type_name = "PlayerId";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &PlayerId::value)};
};

}  // namespace skarvelons::world::player::id

template <>
struct std::hash<skarvelons::world::player::id::PlayerId> {
    std::size_t operator()(const skarvelons::world::player::id::PlayerId& id) const noexcept {
        return std::hash<std::uint32_t>{}(id.value);
    }
};
