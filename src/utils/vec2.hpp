/*
 * Defines small 2-D value types that the configuration reads and writes as tuple records through
 * their type_name, tuple_record and fields members. Vec2 carries component-wise float arithmetic
 * plus dot and length; IVec2 and UVec2 are plain integer pairs with equality only.
 */
#pragma once
// 2-D vectors of 32-bit floats and integers, written in the configuration as
// tuple records: Vec2(1.5, -2.0) or (1.5, -2.0). Every Vec2 operation is
// single float operations in the order written here, so that server, client
// copy and prediction get the same bits.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::utils {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    // Both components take the same value, so splat(2) is (2, 2).
    static constexpr Vec2 splat(float v) { return {v, v}; }

    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
    // Multiplying or dividing by a Vec2 acts per component, not as a dot product; a zero component
    // divides to infinity or NaN under IEEE float rules.
    constexpr Vec2& operator*=(Vec2 o) { x *= o.x; y *= o.y; return *this; }
    constexpr Vec2& operator/=(Vec2 o) { x /= o.x; y /= o.y; return *this; }
    constexpr Vec2& operator*=(float s) { x *= s; y *= s; return *this; }
    constexpr Vec2& operator/=(float s) { x /= s; y /= s; return *this; }

    friend constexpr Vec2 operator+(Vec2 a, Vec2 b) { return {a.x + b.x, a.y + b.y}; }
    friend constexpr Vec2 operator-(Vec2 a, Vec2 b) { return {a.x - b.x, a.y - b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, Vec2 b) { return {a.x * b.x, a.y * b.y}; }
    friend constexpr Vec2 operator/(Vec2 a, Vec2 b) { return {a.x / b.x, a.y / b.y}; }
    friend constexpr Vec2 operator*(Vec2 a, float s) { return {a.x * s, a.y * s}; }
    friend constexpr Vec2 operator*(float s, Vec2 a) { return {s * a.x, s * a.y}; }
    friend constexpr Vec2 operator/(Vec2 a, float s) { return {a.x / s, a.y / s}; }
    // Compares floats exactly: (0, -0) equals (0, 0), and a NaN component makes a vector unequal
    // to itself.
    friend constexpr bool operator==(const Vec2&, const Vec2&) = default;

    // x * o.x + y * o.y, multiplied and added in this order.
    constexpr float dot(Vec2 o) const { return x * o.x + y * o.y; }
    // Example: (3, 4) gives 9 + 16 = 25, and length gives 5.
    constexpr float length_squared() const { return dot(*this); }
    float length() const { return std::sqrt(length_squared()); }

    static constexpr std::string_view type_name = "Vec2";
    static constexpr bool tuple_record = true;
    // Listed x then y, the order of the written record (1.5, -2.0).
    static constexpr auto fields = std::tuple{
        fields::required("x", &Vec2::x),
        fields::required("y", &Vec2::y),
    };
};

// No arithmetic is defined; only equality.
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
