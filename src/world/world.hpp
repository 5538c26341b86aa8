#pragma once
// The whole game state of a match, shared by server, client and wire. The
// block grid is not part of it (blocks/blocks.hpp).

#include <map>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "utils/rng.hpp"
#include "world/ammo_crate.hpp"
#include "world/bullet/bullet.hpp"
#include "world/bullet/manager.hpp"
#include "world/colour.hpp"
#include "world/config.hpp"
#include "world/flag.hpp"
#include "world/player/player.hpp"
#include "world/powerup/active_effects.hpp"
#include "world/powerup/powerup.hpp"
#include "world/special_area.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world {

// Short names for the records of the world's modules.
using ammo_crate::AmmoCrate;
using bullet::Bullet;
using config::WorldConfig;
using flag::CaptureAnimation;
using flag::Flag;
using flag::FlagState;
using player::AmmoCount;
using player::Direction;
using player::InputState;
using player::Player;
using player::PlayerId;
using player::PlayerStyle;
using powerup::Powerup;
using powerup::PowerupType;
using powerup::active_effects::ActiveEffects;
using powerup::active_effects::Effect;
using powerup::active_effects::EffectInfo;
using special_area::SpecialArea;
using team::Team;
using team::TeamId;
using Rng = utils::rng::Xoshiro128StarStar;

struct World {
    WorldConfig config;
    std::map<PlayerId, Player> players;  // every rule visits them in this order
    std::vector<Team> teams;
    bullet::manager::Manager bullets;
    std::vector<AmmoCrate> ammo_crates;
    std::vector<Powerup> powerups;
    ActiveEffects effects;
    Rng rng;
    std::vector<SpecialArea> special_areas;
    std::vector<Flag> flags;

    // A deep copy: containers are copied element by element, the random
    // state by value (the copy draws the same numbers), and only the texts of
    // names are shared.
    World clone() const { return *this; }

    friend bool operator==(const World&, const World&) = default;

    static constexpr std::string_view type_name = "World";
    static constexpr auto fields = std::tuple{
        utils::fields::required("config", &World::config),
        utils::fields::required("players", &World::players),
        utils::fields::required("teams", &World::teams),
        utils::fields::required("bullets", &World::bullets),
        utils::fields::required("ammo_crates", &World::ammo_crates),
        utils::fields::required("powerups", &World::powerups),
        utils::fields::required("effects", &World::effects),
        utils::fields::required("rng", &World::rng),
        utils::fields::required("special_areas", &World::special_areas),
        utils::fields::required("flags", &World::flags),
    };
};

}  // namespace skarvelons::world
