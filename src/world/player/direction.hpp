#pragma once
// A heading of 4096 steps per turn, counter-clockwise from +x. Values read
// from outside are refused at 4096 or more, so every rule may rely on the
// range.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>

#include "utils/encoding/encoding.hpp"
#include "utils/fields.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::player::direction {

namespace table {
// Quarter-wave sine: TABLE[i] = sin(i * pi / 2048) for i = 0..1024.
extern const std::array<float, 1025> TABLE;
}  // namespace table

inline constexpr std::uint16_t STEPS = 4096;
inline constexpr std::string_view INVALID_DIRECTION = "invalid direction";

struct Direction {
    std::uint16_t value = 0;

    constexpr Direction() = default;
    constexpr explicit Direction(std::uint16_t v) : value(v) {}

    // The unit vector (cos a, sin a) for a = value * 2 pi / 4096, exactly as
    // the table gives it. Values must be below 4096.
    Vec2 to_vec2() const {
        const auto& t = table::TABLE;
        const unsigned q = (value >> 10) & 3u;
        const unsigned l = value & 1023u;
        switch (q) {
            case 0: return {t[1024 - l], t[l]};
            case 1: return {-t[l], t[1024 - l]};
            case 2: return {-t[1024 - l], -t[l]};
            default: return {t[l], -t[1024 - l]};
        }
    }

    friend constexpr auto operator<=>(const Direction&, const Direction&) = default;

    static constexpr std::string_view type_name = "Direction";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Direction::value)};
};

inline void bin_encode(utils::encoding::Writer& w, const Direction& d) { w.varint(d.value); }

// A value of 4096 or more never enters a world.
inline bool bin_decode(utils::encoding::Reader& r, Direction& d) {
    std::uint16_t v;
    if (!r.varint_as(v)) return false;
    if (v >= STEPS) return r.fail(utils::encoding::Error::custom(std::string(INVALID_DIRECTION)));
    d.value = v;
    return true;
}

}  // namespace skarvelons::world::player::direction
