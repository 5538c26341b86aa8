/*
 * Holds a colour as three 8-bit components, or as four with alpha, built from separate components,
 * from an array, or for ColourAlpha from a Colour plus an alpha. The NAMES table and
 * Colour::try_from turn text into a Colour.
 */
#pragma once
// RGB and RGBA colours of 8-bit components. A Colour given as text is one of
// the colour names or '#' followed by six hexadecimal digits.

#include <array>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::world::colour {

// Default-constructed it is all zeros, the same as "black" in NAMES.
struct Colour {
    std::array<std::uint8_t, 3> rgb{};

    constexpr Colour() = default;
    constexpr Colour(std::uint8_t r, std::uint8_t g, std::uint8_t b) : rgb{r, g, b} {}
    // Explicit, so an array never turns into a Colour unasked.
    constexpr explicit Colour(std::array<std::uint8_t, 3> c) : rgb(c) {}

    constexpr std::uint8_t r() const { return rgb[0]; }
    constexpr std::uint8_t g() const { return rgb[1]; }
    constexpr std::uint8_t b() const { return rgb[2]; }

    // Errors: "unknown colour", "invalid hexadecimal",
    // "expected six hexadecimal digits".
    static std::expected<Colour, std::string> try_from(std::string_view text);

    friend constexpr bool operator==(const Colour&, const Colour&) = default;

    // These members describe the type to utils::fields: a name, the tuple_record flag and one
    // required field, the rgb array, under the name "0".
    static constexpr std::string_view type_name = "Colour";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Colour::rgb)};
};

struct ColourAlpha {
    std::array<std::uint8_t, 4> rgba{};

    constexpr ColourAlpha() = default;
    constexpr ColourAlpha(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a)
        : rgba{r, g, b, a} {}
    constexpr explicit ColourAlpha(std::array<std::uint8_t, 4> c) : rgba(c) {}
    // Copies the three components of c and adds a as the fourth.
    constexpr ColourAlpha(Colour c, std::uint8_t a) : rgba{c.rgb[0], c.rgb[1], c.rgb[2], a} {}

    constexpr std::uint8_t r() const { return rgba[0]; }
    constexpr std::uint8_t g() const { return rgba[1]; }
    constexpr std::uint8_t b() const { return rgba[2]; }
    constexpr std::uint8_t a() const { return rgba[3]; }

    friend constexpr bool operator==(const ColourAlpha&, const ColourAlpha&) = default;

    static constexpr std::string_view type_name = "ColourAlpha";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &ColourAlpha::rgba)};
};

// A table entry pairing a name with its colour; try_from compares names by exact string equality,
// so case matters and "Red" is not found.
struct NamedColour {
    std::string_view name;
    Colour colour;
};

// The colour names, matched byte for byte.
inline constexpr std::array<NamedColour, 14> NAMES{{
    {"red", {255, 63, 31}},
    {"cyan", {31, 255, 255}},
    {"blue", {63, 111, 255}},
    {"pink", {255, 31, 191}},
    {"grey", {127, 127, 127}},
    {"green", {63, 255, 31}},
    {"white", {255, 255, 255}},
    {"black", {0, 0, 0}},
    {"orange", {255, 111, 31}},
    {"yellow", {255, 255, 31}},
    {"purple", {127, 31, 255}},
    {"magenta", {255, 31, 255}},
    {"darkgrey", {63, 63, 63}},
    {"lightgrey", {191, 191, 191}},
}};

}  // namespace skarvelons::world::colour

namespace skarvelons::world {
using colour::Colour;
using colour::ColourAlpha;
}  // namespace skarvelons::world
