#pragma once
// The server-side rule engine around each world step: places new items
// before the core, and after it places dead and teleported ships again,
// carries ships through portals, hands out the effects of pick-ups and
// zones, runs the effect controller and applies the flag rules. Nothing here
// runs on a client; clients only apply the resulting events.

#include <cstdint>
#include <optional>
#include <vector>

#include "blocks/blocks.hpp"
#include "world/changes.hpp"
#include "world/event/effect_controller.hpp"
#include "world/event/event.hpp"
#include "world/event/flags.hpp"
#include "world/event/move_chooser.hpp"
#include "world/event/portal.hpp"
#include "world/event/random.hpp"
#include "world/event/config.hpp"
#include "world/world.hpp"

namespace skarvelons::world::event {

// A rectangle that gives a ship an effect while it touches it, and for
// `time` seconds after.
struct EffectZone {
    Vec2 min;
    Vec2 max;
    float time = 0.0f;
    float power = 0.0f;
    Effect effect = Effect::Speed;
};

struct PostEvents {
    std::vector<WorldEvent> events;        // applied, in order
    std::vector<flags::Capture> captures;  // for the scoring, in order
};

class EventChooser {
public:
    // `seed` seeds the chooser's own generator through SplitMix64; the game
    // server takes it from the thread generator.
    EventChooser(EventConfig config, portal::PortalManager portals, std::vector<EffectZone> zones,
                 flags::Flags flags, std::uint64_t seed);

    // Applies the event as the server's application does (a RemovePlayer
    // without a change record) and appends it to the list.
    static void apply_and_push(World& world, std::vector<WorldEvent>& list, WorldEvent event);

    // The item placement of one step, before the step's joins: at most one
    // crate and one power-up, applied and appended to `pre_events`.
    void place_items(World& world, const blocks::Blocks& blocks, std::vector<WorldEvent>& pre_events);

    // Everything after the core of a step, each event applied as it is made.
    PostEvents get_and_apply_post_events(World& world, const blocks::Blocks& blocks,
                                         const move_chooser::MoveChooser& chooser,
                                         const changes::ServerChanges& changes, ThreadRng& rng = thread_rng());

    // Appends (without applying) the placement of a joining or reset ship:
    // PlayerPos with Spawn, then PlayerAmmo with the configured count.
    void reset_player(PlayerId id, std::optional<team::TeamId> team, const World& world,
                      const blocks::Blocks& blocks, const move_chooser::MoveChooser& chooser,
                      std::vector<WorldEvent>& events, ThreadRng& rng = thread_rng()) const;

    // The effect controller's per-step rule, its events applied and appended.
    void update_effect_controller(World& world, std::vector<WorldEvent>& events);

    // For a game reset: every player's amounts cleared and the controller
    // run once; portal marks and barred flag takers emptied; every flag not
    // standing at its home sent there.
    void reset(World& world, std::vector<WorldEvent>& events);

    effect_controller::EffectController& effect_controller() { return controller_; }
    const EventConfig& config() const { return config_; }
    portal::PortalManager& portals() { return portals_; }
    flags::Flags& flags() { return flags_; }
    Rng& rng() { return rng_; }

private:
    move_chooser::Placement place(bool teleported, std::optional<team::TeamId> team, const World& world,
                                  const blocks::Blocks& blocks, const move_chooser::MoveChooser& chooser,
                                  ThreadRng& rng) const;
    // One attempt's position around a random player.
    Vec2 item_place(const World& world);

    EventConfig config_;
    effect_controller::EffectController controller_;
    portal::PortalManager portals_;
    std::vector<EffectZone> zones_;
    flags::Flags flags_;
    Rng rng_;
    float powerup_separation2_;
    float crate_separation2_;
};

}  // namespace skarvelons::world::event
