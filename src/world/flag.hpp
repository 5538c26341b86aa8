/*
 * Describes a flag as either lying at a position or carried by a player with a glide in progress.
 * The flag's state and colour form the Flag record. Each type gives memberwise equality and a
 * field table naming its members for utils::fields. Fixed and Following are tuple records whose
 * fields are named by position, "0" and "1".
 */
#pragma once

#include <string_view>
#include <tuple>
#include <variant>

#include "utils/fields.hpp"
#include "world/colour.hpp"
#include "world/player/id.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::flag {

// Where a carried flag started gliding from and for how long it has glided.
struct CaptureAnimation {
    // The offset added in full at time 0 and faded out by the glide in carried_position.
    Vec2 init_dpos;
    // Seconds since pickup; the glide is over once this reaches 0.25.
    float time = 0.0f;

    friend bool operator==(const CaptureAnimation&, const CaptureAnimation&) = default;

    static constexpr std::string_view type_name = "CaptureAnimation";
    static constexpr auto fields = std::tuple{
        utils::fields::required("init_dpos", &CaptureAnimation::init_dpos),
        utils::fields::required("time", &CaptureAnimation::time),
    };
};

// The flag stands at a position.
struct Fixed {
    Vec2 pos;

    friend bool operator==(const Fixed&, const Fixed&) = default;

    static constexpr std::string_view variant_name = "Fixed";
    static constexpr bool tuple_record = true;
    // A single positional field, named "0", holding the position.
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Fixed::pos)};
};

// The flag is carried by a player.
struct Following {
    player::id::PlayerId player;
    CaptureAnimation animation;

    friend bool operator==(const Following&, const Following&) = default;

    static constexpr std::string_view variant_name = "Following";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        utils::fields::required("0", &Following::player),
        utils::fields::required("1", &Following::animation),
    };
};

using FlagState = std::variant<Fixed, Following>;

struct Flag {
    // The flag's state: either Fixed or Following.
    FlagState state;
    colour::ColourAlpha colour;

    friend bool operator==(const Flag&, const Flag&) = default;

    static constexpr std::string_view type_name = "Flag";
    static constexpr auto fields = std::tuple{
        utils::fields::required("state", &Flag::state),
        utils::fields::required("colour", &Flag::colour),
    };
};

}  // namespace skarvelons::world::flag
