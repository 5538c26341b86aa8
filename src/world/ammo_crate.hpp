#pragma once

#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::ammo_crate {

struct AmmoCrate {
    Vec2 pos;
    float scale = 0.0f;  // drawn size factor, growing to 1 in the first second
    float time = 0.0f;   // seconds since it appeared

    friend bool operator==(const AmmoCrate&, const AmmoCrate&) = default;

    static constexpr std::string_view type_name = "AmmoCrate";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pos", &AmmoCrate::pos),
        utils::fields::required("scale", &AmmoCrate::scale),
        utils::fields::required("time", &AmmoCrate::time),
    };
};

}  // namespace skarvelons::world::ammo_crate
