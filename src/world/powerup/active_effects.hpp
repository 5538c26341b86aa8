#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"
#include "world/player/id.hpp"

namespace skarvelons::world::powerup::active_effects {

// The effect kinds; they index a player's effect slots.
enum class Effect : std::uint8_t {
    Speed = 0,
    Reload = 1,
    Regeneration = 2,
    Damage = 3,
    Forcefield = 4,
};
inline constexpr std::size_t EFFECT_COUNT = 5;

struct EffectInfo {
    float time = 0.0f;   // seconds the effect still runs; active while above 0
    float power = 0.0f;  // strength factor

    friend bool operator==(const EffectInfo&, const EffectInfo&) = default;

    static constexpr std::string_view type_name = "EffectInfo";
    static constexpr auto fields = std::tuple{
        utils::fields::required("time", &EffectInfo::time),
        utils::fields::required("power", &EffectInfo::power),
    };
};

using EffectSlots = std::array<EffectInfo, EFFECT_COUNT>;

// The running effects of each player; every key is a player of the world.
struct ActiveEffects {
    std::map<player::id::PlayerId, EffectSlots> effects;

    friend bool operator==(const ActiveEffects&, const ActiveEffects&) = default;

    static constexpr std::string_view type_name = "ActiveEffects";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &ActiveEffects::effects)};
};

}  // namespace skarvelons::world::powerup::active_effects

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::world::powerup::active_effects::Effect> {
    static constexpr std::string_view type_name = "Effect";
    static constexpr std::array<std::string_view, 5> names{"Speed", "Reload", "Regeneration", "Damage",
                                                           "Forcefield"};
};

namespace skarvelons::world::powerup::active_effects {
// One slot per effect kind.
static_assert(utils::fields::EnumDescription<Effect>::names.size() == EFFECT_COUNT);
}  // namespace skarvelons::world::powerup::active_effects
