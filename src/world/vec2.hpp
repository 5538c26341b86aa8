#pragma once
// Plain 2-D vectors. Vec2 is what every world rule computes with; all of its
// operations are single float operations in the order written here, so that
// server, client copy and prediction get the same bits.

#include <cmath>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::world {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}
    static constexpr Vec2 splat(float v) { return {v, v}; }

    constexpr Vec2 operator-() const { return {-x, -y}; }
    constexpr Vec2& operator+=(Vec2 o) { x += o.x; y += o.y; return *this; }
    constexpr Vec2& operator-=(Vec2 o) { x -= o.x; y -= o.y; return *this; }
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
    friend constexpr bool operator==(Vec2 a, Vec2 b) = default;

    // x·x + y·y, multiplied and added in this order.
    constexpr float dot(Vec2 o) const { return x * o.x + y * o.y; }
    constexpr float length_squared() const { return dot(*this); }
    float length() const { return std::sqrt(length_squared()); }

    static constexpr std::string_view type_name = "Vec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        utils::fields::required("x", &Vec2::x),
        utils::fields::required("y", &Vec2::y),
    };
};

struct UVec2 {
    std::uint32_t x = 0;
    std::uint32_t y = 0;

    friend constexpr bool operator==(UVec2 a, UVec2 b) = default;

    static constexpr std::string_view type_name = "UVec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        utils::fields::required("x", &UVec2::x),
        utils::fields::required("y", &UVec2::y),
    };
};

struct IVec2 {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend constexpr bool operator==(IVec2 a, IVec2 b) = default;

    static constexpr std::string_view type_name = "IVec2";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{
        utils::fields::required("x", &IVec2::x),
        utils::fields::required("y", &IVec2::y),
    };
};

}  // namespace skarvelons::world
