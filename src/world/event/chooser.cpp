/*
 * The server's per-step item spawning and post-step rules. place_items runs before the core step
 * and tries at most one ammo crate and one power-up near a random player.
 * get_and_apply_post_events runs after the core and turns the step's ServerChanges into events.
 * Each event made here goes through apply_and_push, so each later rule sees the world as the
 * earlier events left it, and the returned list replays the same changes in the same order. Item
 * rolls, power-up kinds, ammo amounts and the portal pass draw from the chooser's own seeded rng_;
 * ship placement and the flag pass use the ThreadRng the caller hands in.
 */
#include "world/event/chooser.hpp"

#include <cmath>

#include "world/event/apply.hpp"
#include "world/flag_position.hpp"
#include "world/player/collision.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace skarvelons::world::event {

namespace {
// Spawning of a kind stops while the world already holds this many items of that kind.
constexpr std::size_t ITEM_LIMIT = 512;
// The number of placement tries per item per step; if every try fails, no item of that kind
// appears this step.
constexpr int ITEM_ATTEMPTS = 20;
// The number of extra placement draws for a ship that lands near an item, so at most 21 draws with
// the first one; the last draw is kept even if it is still near an item.
constexpr int PLACEMENT_REPEATS = 20;
constexpr float ITEM_HALF = 0.33333334f;     // an item's half-side or radius
// ITEM_HALF squared, passed along with the radius to the disc tests.
constexpr float ITEM_HALF2 = 0.11111112f;
// The upper clamp for a finite ammo total after a crate; it is one below the largest uint32 value.
constexpr std::uint32_t MOST_AMMO = 4294967294u;
constexpr float MOST_HEALTH = 100.0f;

// max and min where a NaN bound gives way to the other value.
float larger(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? b : a); }
float smaller(float a, float b) { return std::isnan(a) ? b : std::isnan(b) ? a : (a < b ? a : b); }

// Whether p is strictly closer than the given squared distances to any power-up or crate; a point
// exactly at the separation counts as clear.
bool near(const World& world, Vec2 p, float powerup2, float crate2) {
    for (const Powerup& item : world.powerups) {
        if ((item.pos - p).length_squared() < powerup2) return true;
    }
    for (const AmmoCrate& item : world.ammo_crates) {
        if ((item.pos - p).length_squared() < crate2) return true;
    }
    return false;
}

// The same strict test against every ship, with one squared distance for all of them.
bool near_players(const World& world, Vec2 p, float separation2) {
    for (const auto& [_, ship] : world.players) {
        if ((ship.pos - p).length_squared() < separation2) return true;
    }
    return false;
}
}  // namespace

// controller_ is built from config_, not from the moved-from parameter, which works only because
// config_ is declared before controller_. The separations are stored squared so the distance
// checks need no square root; for example, radius 4 is stored as 16.
EventChooser::EventChooser(EventConfig config, portal::PortalManager portals, std::vector<EffectZone> zones,
                           flags::Flags flags, std::uint64_t seed)
    : config_(std::move(config)),
      controller_(config_.powerup_effect_reduction),
      portals_(std::move(portals)),
      zones_(std::move(zones)),
      flags_(std::move(flags)),
      rng_(Rng::seed_from_u64(seed)),
      powerup_separation2_(config_.player_powerup_spawn_separation_radius *
                           config_.player_powerup_spawn_separation_radius),
      crate_separation2_(config_.player_ammo_crate_spawn_separation_radius *
                         config_.player_ammo_crate_spawn_separation_radius) {}

// The event is applied before it is moved into the list. The application without a change record
// is used, so a RemovePlayer here only removes the player.
void EventChooser::apply_and_push(World& world, std::vector<WorldEvent>& list, WorldEvent event) {
    apply_event(world, event);
    list.push_back(std::move(event));
}

// Picks a ship by index k into the player map (k reduced modulo the count), then draws a point in
// the square of half-side item_spawn_radius around it, cut to the world. This needs at least one
// player, and place_items checks that before each call.
Vec2 EventChooser::item_place(const World& world) {
    const auto n = static_cast<std::uint32_t>(world.players.size());
    std::uint32_t k = rng_.next_u32();
    if (k >= n) k %= n;
    auto it = world.players.begin();
    std::advance(it, k);
    const Vec2 p = it->second.pos;
    const float r = config_.item_spawn_radius;
    const Vec2 h = world.config.size / 2.0f;
    // Each axis is clamped so the item's half-size stays inside ±half. Example: world width 100
    // (half 50), ship at x=45, radius 40 gives a=max(5, -49.67)=5 and b=min(85, 49.67)=49.67, and
    // x is a+u*(b-a) for the fraction u from uniform24.
    auto axis = [&](float c, float half) {
        const float a = larger(c - r, ITEM_HALF - half);
        const float b = smaller(c + r, half - ITEM_HALF);
        return a + uniform24(rng_) * (b - a);
    };
    const float x = axis(p.x, h.x);
    const float y = axis(p.y, h.y);
    return {x, y};
}

void EventChooser::place_items(World& world, const blocks::Blocks& blocks, std::vector<WorldEvent>& pre_events) {
    const float n = static_cast<float>(world.players.size());
    const player::collision::GridView grid(blocks);

    // The roll is drawn every step, even when the conditions below fail, so rng_ advances the same
    // way regardless.
    const float crate_roll = uniform24(rng_);
    // If the roll is uniform on [0,1), the chance per step is n*DT/period, so the expected rate is
    // n/period crate rounds per second. For example, 3 players with period 30 give one round every
    // 10 s on average.
    if (n * DT / config_.ammo_crate_period > crate_roll && world.ammo_crates.size() < ITEM_LIMIT &&
        !world.players.empty()) {
        for (int attempt = 0; attempt < ITEM_ATTEMPTS; ++attempt) {
            const Vec2 p = item_place(world);
            // Any solid cell around it, touching or not, keeps a crate away.
            if (grid.visit(p, ITEM_HALF, [](float, float, float, float) { return true; })) continue;
            // Crates are kept off portal entrances as squares; power-ups below are tested as
            // discs.
            if (portals_.square_on_entrance(p, ITEM_HALF)) continue;
            if (near_players(world, p, crate_separation2_)) continue;
            apply_and_push(world, pre_events, NewAmmoCrate{p});
            break;
        }
    }

    const float powerup_roll = uniform24(rng_);
    if (n * DT / config_.powerup_period > powerup_roll && world.powerups.size() < ITEM_LIMIT &&
        !config_.allowed_powerups.empty() && !world.players.empty()) {
        for (int attempt = 0; attempt < ITEM_ATTEMPTS; ++attempt) {
            const Vec2 p = item_place(world);
            // Power-ups reject only the cells their disc actually touches, unlike crates, which
            // reject any cell visited.
            if (grid.visit(p, ITEM_HALF, [&](float x0, float y0, float x1, float y1) {
                    return player::collision::disc_touches_rect(p.x, p.y, x0, y0, x1, y1, ITEM_HALF, ITEM_HALF2);
                })) {
                continue;
            }
            if (portals_.disc_on_entrance(p, ITEM_HALF, ITEM_HALF2)) continue;
            if (near_players(world, p, powerup_separation2_)) continue;
            const auto& kinds = config_.allowed_powerups;
            // The kind is a uniform pick by index modulo the list size; the list was checked
            // non-empty above.
            const PowerupType typ = kinds[rng_.next_u32() % kinds.size()];
            apply_and_push(world, pre_events, NewPowerup{p, typ});
            break;
        }
    }
}

// A ship placement from the move chooser, drawn again while it lands near an item. A fixed
// placement is kept at once, without the item check.
move_chooser::Placement EventChooser::place(bool teleported, std::optional<team::TeamId> team, const World& world,
                                            const blocks::Blocks& blocks, const move_chooser::MoveChooser& chooser,
                                            ThreadRng& rng) const {
    move_chooser::Placement at = chooser.generate(teleported, team, blocks, rng);
    for (int i = 0; i < PLACEMENT_REPEATS && !at.fixed && near(world, at.pos, powerup_separation2_, crate_separation2_);
         ++i) {
        at = chooser.generate(teleported, team, blocks, rng);
    }
    return at;
}

// The events are only appended to the caller's list, not applied. The method is const and draws
// from the caller's rng, so rng_ is left untouched.
void EventChooser::reset_player(PlayerId id, std::optional<team::TeamId> team, const World& world,
                                const blocks::Blocks& blocks, const move_chooser::MoveChooser& chooser,
                                std::vector<WorldEvent>& events, ThreadRng& rng) const {
    const auto at = place(false, team, world, blocks, chooser, rng);
    events.push_back(PlayerPos{id, at.pos, MoveKind::Spawn});
    events.push_back(PlayerAmmo{id, config_.ammo_count});
}

void EventChooser::update_effect_controller(World& world, std::vector<WorldEvent>& events) {
    for (WorldEvent& e : controller_.update(world)) apply_and_push(world, events, std::move(e));
}

// The order is resets, deaths, portals, ammo and power-up pick-ups, zones, the effect controller,
// then flags. Zones must be touched before the controller update, which clears in_zone. The
// deaths' clear_player also comes before the update, so a dead ship's effects end in this step's
// events.
PostEvents EventChooser::get_and_apply_post_events(World& world, const blocks::Blocks& blocks,
                                                   const move_chooser::MoveChooser& chooser,
                                                   const changes::ServerChanges& changes, ThreadRng& rng) {
    PostEvents out;
    auto& events = out.events;

    // On a death, each flag following this ship is dropped as Fixed where it was drawn, before the
    // ship moves away. A reset for any other reason leaves such flags alone and places the ship as
    // a teleport.
    for (const auto& [id, reset] : changes.resets) {
        const bool died = reset.reason == changes::ResetReason::Died;
        if (died && world.players.contains(id)) {
            for (std::size_t i = 0; i < world.flags.size(); ++i) {
                const auto* following = std::get_if<flag::Following>(&world.flags[i].state);
                if (following == nullptr || following->player != id) continue;
                const Vec2 at = flag::drawn_position(world.flags[i].state, world.players);
                apply_and_push(world, events, FlagState{i, flag::Fixed{at}});
            }
        }
        const auto at = place(!died, reset.team, world, blocks, chooser, rng);
        apply_and_push(world, events, PlayerPos{id, at.pos, died ? MoveKind::Spawn : MoveKind::Teleport});
        // The portal manager's mark for the ship is cleared after each reset.
        portals_.marks[id] = false;
    }

    // Dead ships stop, get the configured ammo again and lose their pick-up and zone effects;
    // their handicap stays in the controller.
    for (const PlayerId& id : changes.deaths) {
        apply_and_push(world, events, PlayerVel{id, {0.0f, 0.0f}});
        apply_and_push(world, events, PlayerAmmo{id, config_.ammo_count});
        controller_.clear_player(id);
    }

    {
        // The portal pass uses the chooser's own rng_, not the caller's.
        auto gathered = portals_.pass(world, blocks, rng_);
        for (WorldEvent& e : gathered) apply_and_push(world, events, std::move(e));
    }

    const auto [min, max] = config_.ammo_crate_supply_range;
    // The range is inclusive: (50,75) gives span 26 and amounts 50..75. Only (0, 2^32-1) makes the
    // span wrap to 0, and there it is set to the largest value so the modulo stays defined.
    std::uint32_t span = max - min + 1u;
    if (span == 0) span = 0xFFFFFFFFu;  // the full range wraps to 0
    for (const PlayerId& id : changes.ammo_pickups) {
        auto it = world.players.find(id);
        // Ships gone from the world or dead this step get nothing.
        if (it == world.players.end() || changes.deaths.contains(id)) continue;
        const std::uint32_t amount = min + rng_.next_u32() % span;
        const AmmoCount old = it->second.ammo;
        AmmoCount now = old;
        if (!old.is_infinite()) {
            // The sum is taken in 64 bits so it cannot wrap, then clamped; for example, 4294967290
            // + 60 gives 4294967294. An infinite count stays infinite.
            const std::uint64_t sum = std::uint64_t{old.value} + amount;
            now = AmmoCount(static_cast<std::uint32_t>(std::min<std::uint64_t>(sum, MOST_AMMO)));
        }
        apply_and_push(world, events, PlayerAmmo{id, now});
    }
    for (const auto& [id, typ] : changes.powerup_pickups) {
        auto it = world.players.find(id);
        if (it == world.players.end() || changes.deaths.contains(id)) continue;
        Effect effect;
        // A kind for which effect_of fails is skipped entirely, so it neither starts an effect nor
        // heals.
        if (!powerup::effect_of(typ, effect)) continue;
        controller_.take_powerup(id, effect, config_.effect_time, config_.power_of(typ));
        // Health both starts its effect, with regen_mul as its power through power_of, and heals
        // at once up to 100; for example, 90 + 25 gives 100.
        if (typ == PowerupType::Health) {
            const float health = std::min(it->second.health + config_.health_powerup_health_increase, MOST_HEALTH);
            apply_and_push(world, events, PlayerHealth{id, health});
        }
    }

    // Every ship is tested against every zone using the ship radius. When several zones of one
    // effect touch a ship, the later one in zones_ wins, because touch_zone overwrites.
    for (const auto& [id, ship] : world.players) {
        for (const EffectZone& z : zones_) {
            if (player::collision::disc_touches_rect(ship.pos.x, ship.pos.y, z.min.x, z.min.y, z.max.x, z.max.y,
                                                     player::RADIUS, player::RADIUS_SQUARED)) {
                controller_.touch_zone(id, z.effect, z.time, z.power);
            }
        }
    }

    update_effect_controller(world, events);

    {
        // The flag rules run last, on the final positions, with the caller's rng; captures are
        // appended to out.captures in order.
        auto gathered = flags_.pass(world, rng, out.captures);
        for (WorldEvent& e : gathered) apply_and_push(world, events, std::move(e));
    }
    return out;
}

// clear_all followed by one update produces the events that bring each running slot back down,
// except handicaps, which clear_all keeps.
void EventChooser::reset(World& world, std::vector<WorldEvent>& events) {
    controller_.clear_all();
    update_effect_controller(world, events);
    portals_.marks.clear();
    flags_.barred.clear();
    // Only flags present both in the rules and in the world are checked.
    const std::size_t n = std::min(flags_.flags.size(), world.flags.size());
    for (std::size_t i = 0; i < n; ++i) {
        const Vec2 home = flags_.flags[i].home;
        const auto* fixed = std::get_if<flag::Fixed>(&world.flags[i].state);
        // A flag already Fixed exactly at its home gets no event.
        if (fixed == nullptr || !(fixed->pos == home)) apply_and_push(world, events, FlagState{i, flag::Fixed{home}});
    }
}

}  // namespace skarvelons::world::event
