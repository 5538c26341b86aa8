/*
 * Describes how a ship looks: a name bounded by MAX_NAME_LEN and a colour, with member-wise
 * equality and both fields listed as required under the type name PlayerStyle for the
 * utils::fields descriptions.
 */
#pragma once

#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "world/colour.hpp"

namespace skarvelons::world::player::style {

inline constexpr std::size_t MAX_NAME_LEN = 100;
using PlayerName = utils::max_len::MaxLenArcStr<MAX_NAME_LEN>;

// How a ship looks.
struct PlayerStyle {
    PlayerName name;
    colour::Colour colour;

    friend bool operator==(const PlayerStyle&, const PlayerStyle&) = default;

    static constexpr std::string_view type_name = "PlayerStyle";
    static constexpr auto fields = std::tuple{
        utils::fields::required("name", &PlayerStyle::name),
        utils::fields::required("colour", &PlayerStyle::colour),
    };
};

}  // namespace skarvelons::world::player::style
