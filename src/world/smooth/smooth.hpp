#pragma once
// The world as the player sees and hears it. The client's copy of the
// server's world is always behind by the network delay; the smoothed world
// predicts every ship ahead of it by replaying the own inputs the server has
// not acknowledged yet, and turns the jump each correction would cause into
// offsets that fade out.
//
// The client model drives it at two points: once per frame after applying
// the frame's world updates (`reconcile`), and once per due tick (`tick`).

#include <cstdint>
#include <deque>
#include <expected>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "blocks/blocks.hpp"
#include "utils/rolling_average.hpp"
#include "world/bullet/manager.hpp"
#include "world/bullet/step.hpp"
#include "world/changes.hpp"
#include "world/player/update.hpp"
#include "world/ship_index.hpp"
#include "world/smooth/bulk_update.hpp"
#include "world/smooth/local_player.hpp"
#include "world/smooth/sounds.hpp"
#include "world/time_step.hpp"
#include "world/world.hpp"

namespace skarvelons::world::smooth {

inline constexpr std::string_view TARGET = "skarvelons::world::smooth";
inline constexpr std::size_t STAGING_AVERAGE_WINDOW = 256;
// 60 s of ticks: reaching it ends the match.
inline constexpr std::size_t MAX_STAGING = 14400;
inline constexpr std::string_view TOO_MANY_STAGING = "too many staging updates accumulated by client";
// From this sequence number on the bullet lead follows the acknowledgements.
inline constexpr std::uint64_t LEAD_START = 240;
inline constexpr float LEAD_DECAY = 0.9917013f;  // e^(-2 dt)

using LocalPlayers = std::map<PlayerId, LocalPlayer>;
using local_player::VisualRng;

// The smallest id at or after `id`, else the smallest of all; none if empty.
std::optional<PlayerId> valid_id_at_or_after(const LocalPlayers& players, PlayerId id);
// The largest id below `id`, else the largest of all; none if empty.
std::optional<PlayerId> valid_id_before(const LocalPlayers& players, PlayerId id);

// Heading difference a - b in steps, brought into [-2048, 2048].
float wrapped_dir_difference(std::uint16_t a, std::uint16_t b);

// How many staging updates an acknowledgement covers (see `reconcile`); the
// warning, if any, is logged.
std::size_t acknowledged_count(std::uint64_t ack, std::uint64_t sequence, std::size_t staged);

// Runs of equal consecutive updates, at most 255 each.
std::vector<InputRun> to_runs(const std::deque<player::PlayerUpdate>& updates);

class SmoothWorld {
public:
    // Predicted bullets, drawn and heard.
    bullet::manager::Manager bullets;
    // Own inputs sent and not yet acknowledged, one per tick, oldest first.
    std::deque<player::PlayerUpdate> staging;
    utils::rolling_average::RollingAverage staging_average{STAGING_AVERAGE_WINDOW};
    std::optional<TeamId> own_team;
    // The ship the camera follows; always a key of `local_players` when set.
    std::optional<PlayerId> follow;
    LocalPlayers local_players;
    // Sequence number of the latest staging update (1 for the first).
    std::uint64_t sequence = 0;
    PlayerId player_id;
    // Where the camera's next search for a ship to follow starts.
    PlayerId follow_from;
    // How far predicted bullets run ahead of the replayed ticks, in seconds.
    float bullet_lead = 0.0f;
    VisualRng rng;

    explicit SmoothWorld(std::uint64_t seed = 0x5eed);

    // A new match: the own id, the world's ships with their tracks and its
    // bullets; nothing staged.
    void reset(const World& world, PlayerId own, Sounds& sounds);

    // After `n` (at least 1) world updates were applied to `world`, the last
    // acknowledging `ack`: drops the acknowledged staging updates, predicts
    // every ship again from `world` and merges the new prediction in as
    // offsets. `changes` is the batch's record (placed ships, shooters at
    // the start, own id).
    void reconcile(const World& world, const blocks::Blocks& blocks, std::size_t n, std::uint64_t ack,
                   const changes::ClientChanges& changes, Sounds& sounds);
    // Every frame: ships that left the world go, with their tracks.
    void remove_departed(const World& world);

    // One due tick with the frame's own input: queued as a staging update
    // and applied to the own ship; every ship and bullet moves on. Fails
    // with TOO_MANY_STAGING once MAX_STAGING updates are waiting.
    std::expected<void, std::string> tick(const World& world, const blocks::Blocks& blocks,
                                          player::PlayerUpdate input, Sounds& sounds);

    // Every staging update as runs, oldest first, numbered from the oldest.
    BulkUpdate create_bulk_update() const;

    // One bullet step of length `step` against `players`: returns the
    // bullets that hit blocks (ship hits lower the predicted health).
    std::vector<bullet::Bullet> update_bullets(const World& world, const blocks::Blocks& blocks,
                                               LocalPlayers& players, float step);
    // One replayed bullet step; a bullet of another ship that hits a block
    // sounds once, in the frame whose batch holds its firing.
    void update_bullets_sync(const World& world, const blocks::Blocks& blocks, LocalPlayers& players,
                             float& clock, const changes::ClientChanges& changes, float step, Sounds& sounds);

    // The displayed time offset of the prediction ahead of the server copy.
    float time_ahead() const { return static_cast<float>(staging.size()) / STEPS_PER_SECOND + bullet_lead; }

private:
    // Takes out the bullets that hit ships, lowering the ships' health.
    void collide_ships(const World& world, LocalPlayers& players);

    // Scratch, kept from step to step.
    std::vector<bullet::ActiveForcefield> forcefields_;
    std::vector<PlayerId> missing_;
    ShipIndex ships_;
};

}  // namespace skarvelons::world::smooth
