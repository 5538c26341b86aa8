#pragma once

#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/colour.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::special_area {

// A coloured rectangle drawn in the world (plain area, portal, effect zone).
struct SpecialArea {
    Vec2 pos;
    Vec2 size;
    colour::ColourAlpha colour;

    friend bool operator==(const SpecialArea&, const SpecialArea&) = default;

    static constexpr std::string_view type_name = "SpecialArea";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pos", &SpecialArea::pos),
        utils::fields::required("size", &SpecialArea::size),
        utils::fields::required("colour", &SpecialArea::colour),
    };
};

}  // namespace skarvelons::world::special_area
