/*
 * Pairs a direction with an input state, compares them member by member and lists both as required
 * fields under the type name PlayerUpdate for the utils::fields descriptions.
 */
#pragma once
// One player's input for one step.

#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/player/direction.hpp"
#include "world/player/input_state.hpp"

namespace skarvelons::world::player {

struct PlayerUpdate {
    direction::Direction dir;
    input_state::InputState input_state;

    friend bool operator==(const PlayerUpdate&, const PlayerUpdate&) = default;

    static constexpr std::string_view type_name = "PlayerUpdate";
    static constexpr auto fields = std::tuple{
        utils::fields::required("dir", &PlayerUpdate::dir),
        utils::fields::required("input_state", &PlayerUpdate::input_state),
    };
};

}  // namespace skarvelons::world::player
