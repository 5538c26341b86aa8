/*
 * A ship's remaining rounds as a one-field record, with the largest 32-bit value reserved to mean
 * endless ammunition. It is described to the field machinery as a tuple record with one required
 * field named "0".
 */
#pragma once

#include <cstdint>
#include <limits>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::world::player::ammo_count {

// Rounds left; the largest value means endless ammunition.
struct AmmoCount {
    std::uint32_t value = 0;

    static constexpr std::uint32_t INFINITE = std::numeric_limits<std::uint32_t>::max();

    constexpr AmmoCount() = default;
    constexpr explicit AmmoCount(std::uint32_t v) : value(v) {}
    static constexpr AmmoCount infinite() { return AmmoCount(INFINITE); }
    constexpr bool is_infinite() const { return value == INFINITE; }

    // Ordering compares the raw value, so an endless count sorts above every finite one.
    friend constexpr auto operator<=>(const AmmoCount&, const AmmoCount&) = default;

    static constexpr std::string_view type_name = "AmmoCount";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &AmmoCount::value)};
};

}  // namespace skarvelons::world::player::ammo_count
