#pragma once
// Where a ship is placed: the playing rule (team spawn points, random free
// places of the spawn square, fallback places) and the lobby rule (free
// places around the lobby's centre); and the searches made when a game
// server is created.

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "blocks/blocks.hpp"
#include "world/event/random.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::event::move_chooser {

inline constexpr std::string_view FALLBACK_TOO_LONG =
    "fallback move generation taking too long, make sure the player can actually spawn outside of a block near the "
    "origin";

// A place, and whether it must not be moved away from items.
struct Placement {
    Vec2 pos;
    bool fixed = false;
};

class MoveChooser {
public:
    virtual ~MoveChooser() = default;
    virtual Placement generate(bool teleported, std::optional<team::TeamId> team, const blocks::Blocks& blocks,
                               ThreadRng& rng) const = 0;
};

class PlayingMoveChooser final : public MoveChooser {
public:
    std::vector<Vec2> fallback;  // 256 after creation
    Vec2 extent;                 // half-sides of the spawn square around the origin
    std::map<team::TeamId, Vec2> spawn_points;

    Placement generate(bool teleported, std::optional<team::TeamId> team, const blocks::Blocks& blocks,
                       ThreadRng& rng) const override;
};

class LobbyMoveChooser final : public MoveChooser {
public:
    Vec2 limit;
    Vec2 centre;
    float radius = 0.0f;

    Placement generate(bool teleported, std::optional<team::TeamId> team, const blocks::Blocks& blocks,
                       ThreadRng& rng) const override;
};

// One random place of the square of half-sides `extent`, or none when it
// overlaps blocks or lies beyond the extent.
std::optional<Vec2> draw_spawn_place(Vec2 extent, const blocks::Blocks& blocks, ThreadRng& rng);

// The spawn extent: per axis the smaller of the spawn radius and half the
// world less the ship radius (a NaN side takes the radius).
Vec2 spawn_extent(float player_spawn_radius, Vec2 world_size);

struct MoveChoosers {
    PlayingMoveChooser playing;
    LobbyMoveChooser lobby;
};

// The searches at creation: 256 fallback places within 262144 draws, then a
// lobby centre within 256 draws; either failing gives FALLBACK_TOO_LONG.
std::expected<MoveChoosers, std::string> create(float player_spawn_radius, Vec2 world_size,
                                                std::map<team::TeamId, Vec2> spawn_points, float local_spawn_radius,
                                                const blocks::Blocks& blocks, ThreadRng& rng);

}  // namespace skarvelons::world::event::move_chooser
