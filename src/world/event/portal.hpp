#pragma once
// Portals carry a ship to another portal, keeping where in the rectangle it
// entered (turned and mirrored as the link says) and changing its velocity.

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "blocks/blocks.hpp"
#include "world/event/event.hpp"
#include "world/event/random.hpp"
#include "world/team.hpp"
#include "world/world.hpp"

namespace skarvelons::world::event::portal {

enum class Rotation : std::uint8_t { D0 = 0, D90 = 1, D180 = 2, D270 = 3 };

struct PortalLink {
    std::uint64_t index = 0;  // the target portal
    Rotation rotation = Rotation::D0;
    bool flip_x = false;
    bool flip_y = false;
    Vec2 vel_scl{1.0f, 1.0f};
    Vec2 vel_off{0.0f, 0.0f};
};

struct Portal {
    std::optional<team::TeamId> team_only;
    std::vector<PortalLink> out;
    Vec2 min;
    Vec2 max;
};

// The portals of a game and, per player, whether it came out of a portal and
// has not yet been outside every portal.
struct PortalManager {
    std::vector<Portal> portals;
    std::map<PlayerId, bool> marks;

    // The portal pass: gathers PlayerPos (and PlayerVel) events of the ships
    // that go through a portal, drawing the link from `rng`. The world is
    // not changed; the caller applies the events.
    std::vector<WorldEvent> pass(const World& world, const blocks::Blocks& blocks, Rng& rng);

    // Whether a square of half-side h, or a disc of radius h, at p overlaps
    // the rectangle of a portal that has links (item placement keeps off
    // them).
    bool square_on_entrance(Vec2 p, float h) const;
    bool disc_on_entrance(Vec2 p, float r, float r2) const;
};

// Where a ship at `p` comes out of portal `to` when it enters `from` by
// `link`, before the block and border tests.
Vec2 map_position(Vec2 p, const Portal& from, const Portal& to, const PortalLink& link);
// A velocity turned by the link's rotation (flips do not apply to it).
Vec2 rotate(Vec2 v, Rotation rotation);

}  // namespace skarvelons::world::event::portal
