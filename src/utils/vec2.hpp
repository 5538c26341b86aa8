#pragma once
// 2-D vectors of 32-bit floats and integers, written in the configuration as
// tuple records: Vec2(1.5, -2.0) or (1.5, -2.0).

#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::utils {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;

    static constexpr std::string_view type_name = "Vec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        fields::required("x", &Vec2::x),
        fields::required("y", &Vec2::y),
    };
};

struct IVec2 {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(const IVec2&, const IVec2&) = default;

    static constexpr std::string_view type_name = "IVec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        fields::required("x", &IVec2::x),
        fields::required("y", &IVec2::y),
    };
};

struct UVec2 {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend constexpr bool operator==(const UVec2&, const UVec2&) = default;

    static constexpr std::string_view type_name = "UVec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        fields::required("x", &UVec2::x),
        fields::required("y", &UVec2::y),
    };
};

}  // namespace skarvelons::utils
