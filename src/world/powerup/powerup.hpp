#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::powerup {

enum class PowerupType : std::uint8_t {
    Speed = 0,
    Reload = 1,
    Health = 2,
    Damage = 3,
    Forcefield = 4,
    Teleportation = 5,
};

struct Powerup {
    Vec2 pos;
    float scale = 0.0f;  // drawn size factor
    float time = 0.0f;   // seconds since it appeared
    PowerupType typ = PowerupType::Speed;

    friend bool operator==(const Powerup&, const Powerup&) = default;

    static constexpr std::string_view type_name = "Powerup";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pos", &Powerup::pos),
        utils::fields::required("scale", &Powerup::scale),
        utils::fields::required("time", &Powerup::time),
        utils::fields::required("typ", &Powerup::typ),
    };
};

}  // namespace skarvelons::world::powerup

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::world::powerup::PowerupType> {
    static constexpr std::string_view type_name = "PowerupType";
    static constexpr std::array<std::string_view, 6> names{"Speed",  "Reload",     "Health",
                                                           "Damage", "Forcefield", "Teleportation"};
};

namespace skarvelons::world::powerup {

// How many kinds there are, from the table of their names: the power-up
// picture has a layer for each and the labels a colour for each.
inline constexpr std::size_t POWERUP_KINDS = utils::fields::EnumDescription<PowerupType>::names.size();
static_assert(static_cast<std::size_t>(PowerupType::Teleportation) + 1 == POWERUP_KINDS);

}  // namespace skarvelons::world::powerup
