#pragma once
// What one step did, as each side needs to know it: the server's record
// feeds the event chooser and the scoring, the client's record feeds the
// match view's effects and sounds.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include "world/bullet/bullet.hpp"
#include "world/player/id.hpp"
#include "world/powerup/powerup.hpp"
#include "world/team.hpp"
#include "world/vec2.hpp"

namespace skarvelons::world::changes {

using player::id::PlayerId;
using powerup::PowerupType;
using team::TeamId;

enum class ResetReason : std::uint8_t { Died = 0, Teleported = 1 };

// A ship to place again.
struct Reset {
    ResetReason reason = ResetReason::Died;
    std::optional<TeamId> team;  // the player's team at that moment

    friend bool operator==(const Reset&, const Reset&) = default;
};

struct Kill {
    std::optional<PlayerId> killer;  // none when the bullet's owner had left
    PlayerId victim;

    friend bool operator==(const Kill&, const Kill&) = default;
};

struct ServerChanges {
    std::vector<Kill> kills;  // in the order they happened
    std::vector<PlayerId> ammo_pickups;  // one per crate taken
    std::vector<std::pair<PlayerId, PowerupType>> powerup_pickups;  // never Teleportation
    std::map<PlayerId, Reset> resets;  // a later entry replaces an earlier one
    std::set<PlayerId> deaths;
    // Players named by an input or a running forcefield whom the world does
    // not hold (a fault of whoever built the step); the step skips them.
    std::vector<PlayerId> missing_players;

    // Takes every trace of these players out (the kills stay).
    void forget(const std::set<PlayerId>& ids);
    void clear() { *this = {}; }

    friend bool operator==(const ServerChanges&, const ServerChanges&) = default;
};

enum class SoundKind : std::uint8_t { FlagTaken, FlagDropped, AmmoCrate };

struct Sound {
    SoundKind kind;
    Vec2 pos;

    friend bool operator==(const Sound&, const Sound&) = default;
};

struct PickupEffect {
    PlayerId player;
    PowerupType typ;
    Vec2 pos;

    friend bool operator==(const PickupEffect&, const PickupEffect&) = default;
};

// A bullet that hit a ship, noted by the client's step.
struct Hit {
    PlayerId player;
    bullet::Bullet bullet;
    bool killing = false;

    friend bool operator==(const Hit&, const Hit&) = default;
};

struct ClientChanges {
    std::set<std::pair<PlayerId, PowerupType>> picked;  // pick-ups seen this step
    std::vector<PickupEffect> pickup_effects;            // to show
    std::vector<Sound> sounds;
    std::set<PlayerId> added;    // NewPlayer
    std::set<PlayerId> placed;   // PlayerPos
    std::set<PlayerId> revived;  // RevivePlayer
    PlayerId local_player;       // set by the client
    std::optional<TeamId> local_team;  // as last announced
    bool items_cleared = false;
    // Filled by the client match around a batch of updates.
    std::set<PlayerId> shooting;  // shoot bit set when the batch began
    float batch_time = 0.0f;
    std::vector<Hit> hits;
    std::vector<bullet::Bullet> impacts;  // bullets that hit blocks
    // Players named by an input or a running forcefield whom the world does
    // not hold (a faulty update); the step skips them.
    std::vector<PlayerId> missing_players;

    // Takes every trace of these players out of the step's records.
    void forget(const std::set<PlayerId>& ids);

    friend bool operator==(const ClientChanges&, const ClientChanges&) = default;
};

}  // namespace skarvelons::world::changes
