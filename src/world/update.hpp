#pragma once
// One fixed step of the world, identical on server and client: the order of
// its phases (`step`), the core (ships, items, effects, bullets, hits,
// flags), the removal of players, and the per-step update that the server
// sends and the client repeats.

#include <cstddef>
#include <expected>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "blocks/blocks.hpp"
#include "utils/fields.hpp"
#include "world/changes.hpp"
#include "world/event/apply.hpp"
#include "world/event/event.hpp"
#include "world/input_map.hpp"
#include "world/player/update.hpp"
#include "world/step_scratch.hpp"
#include "world/world.hpp"

namespace skarvelons::world {

using player::PlayerUpdate;

// What one server step sends: events before the core, the step's inputs,
// events after the core.
struct WorldUpdate {
    std::vector<WorldEvent> pre_events;
    InputMap players;
    std::vector<WorldEvent> post_events;

    friend bool operator==(const WorldUpdate&, const WorldUpdate&) = default;

    static constexpr std::string_view type_name = "WorldUpdate";
    static constexpr auto fields = std::tuple{
        utils::fields::required("pre_events", &WorldUpdate::pre_events),
        utils::fields::required("players", &WorldUpdate::players),
        utils::fields::required("post_events", &WorldUpdate::post_events),
    };
};

// The core of the step: ships in ascending id order (input, movement,
// firing), crates, power-ups, effects, bullets, hits, block hits, flags.
// Inputs and forcefields of players the world lacks are skipped and listed
// in the changes' `missing_players`. The scratch is the caller's working
// space, kept from step to step (see step_scratch.hpp); the forms without
// it use a fresh one.
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch,
            changes::ServerChanges& changes);
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch,
            changes::ClientChanges& changes);
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, changes::ServerChanges& changes);
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, changes::ClientChanges& changes);

// Removes these players: carried flags are left where they are drawn, effect
// entries go, their bullets fly on without owner; then the step's record
// forgets them. The form without a record is the event chooser's.
void remove_players(World& world, std::set<PlayerId> ids, changes::ServerChanges& changes);
void remove_players(World& world, std::set<PlayerId> ids, changes::ClientChanges& changes);
void remove_players(World& world, std::set<PlayerId> ids);

// Removes every player that has no input in this step.
void remove_absent_players(World& world, const InputMap& inputs, changes::ServerChanges& changes);
void remove_absent_players(World& world, const InputMap& inputs, changes::ClientChanges& changes);

// Players per team, in team order; players without a team or with a team
// beyond the last are not counted.
std::vector<std::size_t> team_freqs(const World& world);

// The limits a client holds its world to after each batch of updates: the
// text is the error of the match.
std::expected<void, std::string> check_client_limits(const World& world);

// One world step, in the order that the server and every client run it:
// the events before the core, the removal of players without input, the
// core, `after_core`, the events after the core. The server chooses the
// events and the client applies the server's lists, so they come from
// `side`, a template parameter: its calls are direct, nothing is allocated.
//   side.pre_events(World&, Changes&)        applies the events before the core
//   side.after_core(const World&, Changes&)  sees the world while the ships
//       stand as the step's hits found them (a killed ship's respawn is
//       among the post-events)
//   side.post_events(World&, Changes&)       applies the events after the core
template <class Changes, class Side>
void step(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch,
          Changes& changes, Side&& side) {
    side.pre_events(world, changes);
    remove_absent_players(world, inputs, changes);
    update(world, blocks, inputs, scratch, changes);
    side.after_core(std::as_const(world), changes);
    side.post_events(world, changes);
}

// The client's side of a step: the server's two event lists, as sent.
template <class AfterCore>
struct ReplayedEvents {
    const WorldUpdate& update;
    AfterCore& after;

    void pre_events(World& world, changes::ClientChanges& changes) { apply_events(world, update.pre_events, changes); }
    void after_core(const World& world, changes::ClientChanges& changes) { after(world, changes); }
    void post_events(World& world, changes::ClientChanges& changes) { apply_events(world, update.post_events, changes); }
};

// The client's run of one server step (see `step`), then the limits a
// client holds its world to.
template <class AfterCore>
std::expected<void, std::string> apply_update(World& world, const blocks::Blocks& blocks, const WorldUpdate& update,
                                              StepScratch& scratch, changes::ClientChanges& changes,
                                              AfterCore&& after_core) {
    step(world, blocks, update.players, scratch, changes,
         ReplayedEvents<std::remove_reference_t<AfterCore>>{update, after_core});
    return check_client_limits(world);
}
std::expected<void, std::string> apply_update(World& world, const blocks::Blocks& blocks, const WorldUpdate& update,
                                              StepScratch& scratch, changes::ClientChanges& changes);
std::expected<void, std::string> apply_update(World& world, const blocks::Blocks& blocks, const WorldUpdate& update,
                                              changes::ClientChanges& changes);

}  // namespace skarvelons::world
