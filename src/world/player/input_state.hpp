#pragma once
// The control bits of one step: movement code 4 + 3v + h in bits 0-3
// (h = right - left, v = down - up), shoot in bit 4, drop flag in bit 5.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::world::player::input_state {

struct InputState {
    std::uint8_t bits = 4;  // no thrust, nothing held

    static constexpr std::uint8_t MOVEMENT_MASK = 0x0F;
    static constexpr std::uint8_t SHOOT = 1u << 4;
    static constexpr std::uint8_t DROP_FLAG = 1u << 5;

    constexpr InputState() = default;
    constexpr explicit InputState(std::uint8_t b) : bits(b) {}

    // h and v are -1, 0 or 1.
    static constexpr InputState from_parts(int h, int v, bool shoot, bool drop_flag) {
        auto m = static_cast<std::uint8_t>(4 + 3 * v + h);
        return InputState(static_cast<std::uint8_t>(m | (shoot ? SHOOT : 0) | (drop_flag ? DROP_FLAG : 0)));
    }

    // 0 to 15; the ship step treats 8 to 15 alike (down-right).
    constexpr std::uint8_t movement() const { return bits & MOVEMENT_MASK; }
    constexpr bool shoot() const { return (bits & SHOOT) != 0; }
    constexpr bool drop_flag() const { return (bits & DROP_FLAG) != 0; }

    friend constexpr bool operator==(const InputState&, const InputState&) = default;

    static constexpr std::string_view type_name = "InputState";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &InputState::bits)};
};

}  // namespace skarvelons::world::player::input_state
