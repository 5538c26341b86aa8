/*
 * Defines the closed set of world events as a variant of plain records. Each record carries a
 * variant name and a positional field tuple that the generic field code uses to serialize it.
 * Events compare with a defaulted ==, which lets lists made on the server and on a client be
 * checked for equality directly.
 */
#pragma once
// Every change to the world besides the fixed step itself is a WorldEvent:
// the server decides it, applies it at once and sends it; each client applies
// the same list at the same place of the same step.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/fields.hpp"
#include "world/colour.hpp"
#include "world/flag.hpp"
#include "world/player/ammo_count.hpp"
#include "world/player/id.hpp"
#include "world/player/style.hpp"
#include "world/powerup/active_effects.hpp"
#include "world/powerup/powerup.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::event {

using player::id::PlayerId;
using team::TeamId;

// How a ship came to its new place; only the client's effects care.
enum class MoveKind : std::uint8_t { Spawn = 0, Teleport = 1 };

// Gives a record its variant name and marks it as a tuple record, whose fields are taken by
// position.
#define SKARVELONS_VARIANT(NAME) \
    static constexpr std::string_view variant_name = #NAME; \
    static constexpr bool tuple_record = true;
// A required field named by its position digit ("0", "1", ...), not by the member name.
#define SKARVELONS_F(I, TYPE, MEMBER) utils::fields::required(#I, &TYPE::MEMBER)

struct NewPlayer {
    PlayerId id;
    player::style::PlayerStyle style;
    // Left empty for a player with no team.
    std::optional<TeamId> team;
    friend bool operator==(const NewPlayer&, const NewPlayer&) = default;
    SKARVELONS_VARIANT(NewPlayer)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, NewPlayer, id), SKARVELONS_F(1, NewPlayer, style), SKARVELONS_F(2, NewPlayer, team)};
};

// Applied with a server change record it also changes the step's record; otherwise it only removes
// the player.
struct RemovePlayer {
    PlayerId id;
    friend bool operator==(const RemovePlayer&, const RemovePlayer&) = default;
    SKARVELONS_VARIANT(RemovePlayer)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, RemovePlayer, id)};
};

struct RevivePlayer {
    PlayerId id;
    friend bool operator==(const RevivePlayer&, const RevivePlayer&) = default;
    SKARVELONS_VARIANT(RevivePlayer)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, RevivePlayer, id)};
};

struct PlayerPos {
    PlayerId id;
    Vec2 pos;
    // Spawn is the default. The chooser uses Teleport only for resets that were not deaths.
    MoveKind kind = MoveKind::Spawn;
    friend bool operator==(const PlayerPos&, const PlayerPos&) = default;
    SKARVELONS_VARIANT(PlayerPos)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, PlayerPos, id), SKARVELONS_F(1, PlayerPos, pos), SKARVELONS_F(2, PlayerPos, kind)};
};

struct PlayerVel {
    PlayerId id;
    // Deaths set this to zero.
    Vec2 vel;
    friend bool operator==(const PlayerVel&, const PlayerVel&) = default;
    SKARVELONS_VARIANT(PlayerVel)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, PlayerVel, id), SKARVELONS_F(1, PlayerVel, vel)};
};

struct PlayerAmmo {
    PlayerId id;
    // Sent on spawn, on death, and after each crate pick-up with the new total.
    player::ammo_count::AmmoCount ammo;
    friend bool operator==(const PlayerAmmo&, const PlayerAmmo&) = default;
    SKARVELONS_VARIANT(PlayerAmmo)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, PlayerAmmo, id), SKARVELONS_F(1, PlayerAmmo, ammo)};
};

struct PlayerHealth {
    PlayerId id;
    // Sent after a Health power-up with the raised health, at most 100.
    float health = 0.0f;
    friend bool operator==(const PlayerHealth&, const PlayerHealth&) = default;
    SKARVELONS_VARIANT(PlayerHealth)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, PlayerHealth, id), SKARVELONS_F(1, PlayerHealth, health)};
};

// Made only by the effect controller, when a slot's wanted time or power differs from what was
// last sent.
struct PlayerEffect {
    PlayerId id;
    powerup::active_effects::Effect effect = powerup::active_effects::Effect::Speed;
    powerup::active_effects::EffectInfo info;
    // The controller sets this when the power without the handicap has changed.
    bool show = false;  // whether a client may show a rise as a pick-up
    friend bool operator==(const PlayerEffect&, const PlayerEffect&) = default;
    SKARVELONS_VARIANT(PlayerEffect)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, PlayerEffect, id), SKARVELONS_F(1, PlayerEffect, effect),
                                              SKARVELONS_F(2, PlayerEffect, info), SKARVELONS_F(3, PlayerEffect, show)};
};

struct PlayerName {
    PlayerId id;
    player::style::PlayerName name;
    friend bool operator==(const PlayerName&, const PlayerName&) = default;
    SKARVELONS_VARIANT(PlayerName)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, PlayerName, id), SKARVELONS_F(1, PlayerName, name)};
};

struct PlayerColour {
    PlayerId id;
    colour::Colour colour;
    friend bool operator==(const PlayerColour&, const PlayerColour&) = default;
    SKARVELONS_VARIANT(PlayerColour)
    static constexpr auto fields =
        std::tuple{SKARVELONS_F(0, PlayerColour, id), SKARVELONS_F(1, PlayerColour, colour)};
};

struct PlayerTeam {
    PlayerId id;
    std::optional<TeamId> team;
    friend bool operator==(const PlayerTeam&, const PlayerTeam&) = default;
    SKARVELONS_VARIANT(PlayerTeam)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, PlayerTeam, id), SKARVELONS_F(1, PlayerTeam, team)};
};

// Made by place_items at a point clear of solid cells, portal entrances and ships.
struct NewAmmoCrate {
    Vec2 pos;
    friend bool operator==(const NewAmmoCrate&, const NewAmmoCrate&) = default;
    SKARVELONS_VARIANT(NewAmmoCrate)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, NewAmmoCrate, pos)};
};

struct NewPowerup {
    Vec2 pos;
    // The kind is drawn from the configured allowed_powerups.
    powerup::PowerupType typ = powerup::PowerupType::Speed;
    friend bool operator==(const NewPowerup&, const NewPowerup&) = default;
    SKARVELONS_VARIANT(NewPowerup)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, NewPowerup, pos), SKARVELONS_F(1, NewPowerup, typ)};
};

struct FlagState {
    // A position in the world's flag list, the same index the flag rules use.
    std::uint64_t index = 0;
    flag::FlagState state;
    friend bool operator==(const FlagState&, const FlagState&) = default;
    SKARVELONS_VARIANT(FlagState)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, FlagState, index), SKARVELONS_F(1, FlagState, state)};
};

// Carries no data; the variant index alone identifies it.
struct ClearItems {
    friend bool operator==(const ClearItems&, const ClearItems&) = default;
    SKARVELONS_VARIANT(ClearItems)
    static constexpr auto fields = std::tuple{};
};

// Part of the set and of its binary form; nothing produces it yet, and
// applying it changes nothing.
struct Bytes {
    std::vector<std::uint8_t> bytes;
    friend bool operator==(const Bytes&, const Bytes&) = default;
    SKARVELONS_VARIANT(Bytes)
    static constexpr auto fields = std::tuple{SKARVELONS_F(0, Bytes, bytes)};
};

#undef SKARVELONS_VARIANT
#undef SKARVELONS_F

// The variant index is the number in the binary form.
using WorldEvent = std::variant<NewPlayer, RemovePlayer, RevivePlayer, PlayerPos, PlayerVel, PlayerAmmo, PlayerHealth,
                                PlayerEffect, PlayerName, PlayerColour, PlayerTeam, NewAmmoCrate, NewPowerup,
                                FlagState, ClearItems, Bytes>;

}  // namespace skarvelons::world::event

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::world::event::MoveKind> {
    static constexpr std::string_view type_name = "MoveKind";
    // Names are indexed by value: Spawn=0, Teleport=1.
    static constexpr std::array<std::string_view, 2> names{"Spawn", "Teleport"};
};

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::world::event::WorldEvent> {
    // Only the type name is given here; each alternative's own variant_name names its case.
    static constexpr std::string_view type_name = "WorldEvent";
};

namespace skarvelons::world {
using event::WorldEvent;
}  // namespace skarvelons::world
