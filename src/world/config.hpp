#pragma once

#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::config {

// Fixed settings of a world. The playable area is
// [-size.x/2, size.x/2] x [-size.y/2, size.y/2].
struct WorldConfig {
    Vec2 size;
    bool friendly_fire = false;

    friend bool operator==(const WorldConfig&, const WorldConfig&) = default;

    static constexpr std::string_view type_name = "WorldConfig";
    static constexpr auto fields = std::tuple{
        utils::fields::required("size", &WorldConfig::size),
        utils::fields::required("friendly_fire", &WorldConfig::friendly_fire),
    };
};

}  // namespace skarvelons::world::config
