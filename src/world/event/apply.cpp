/*
 * Applies world events to a World, singly or in order from a span, with a server record, a client
 * record or none. One template visits each event kind, and the client build also records what the
 * match view needs: added, placed and revived players, pick-up effects, flag sounds, the local
 * team and cleared items. Most events naming a ship the world does not hold change nothing.
 */
#include "world/event/apply.hpp"

#include <set>
#include <type_traits>

#include "world/flag_position.hpp"
#include "world/update.hpp"

namespace skarvelons::world {

namespace {
using changes::ClientChanges;
using changes::ServerChanges;

// Stands in when the caller wants no record; apply() tells it apart by type, so it needs no
// members.
struct NoChanges {};

// Merges the lambdas below into one visitor for std::visit, each handling one event kind.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};

// The strength of a slot as a client judges a rise: its power while it runs,
// else 1 for the multiplying effects and 0 for the forcefield.
float strength(const EffectInfo& slot, Effect effect) {
    // An idle forcefield counts 0 and an idle multiplier 1, so a running multiplier of power 1 is
    // no rise, while any running forcefield of positive power is one.
    if (slot.time > 0.0f) return slot.power;
    return effect == Effect::Forcefield ? 0.0f : 1.0f;
}

template <class Ch>
void apply(World& world, const WorldEvent& event, Ch& ch) {
    // Decided at compile time, so the client bookkeeping is compiled out for server changes and
    // for NoChanges.
    constexpr bool client = std::is_same_v<Ch, ClientChanges>;
    auto find = [&](PlayerId id) -> Player* {
        auto it = world.players.find(id);
        return it == world.players.end() ? nullptr : &it->second;
    };
    std::visit(
        Overloaded{
            [&](const event::NewPlayer& e) {
                // A new ship starts at the origin, at rest, with full health, no ammo and age 0;
                // insert_or_assign replaces any ship already under this id.
                Player p;
                p.pos = {0.0f, 0.0f};
                p.vel = {0.0f, 0.0f};
                p.dir = Direction(0);
                p.health = player::FULL_HEALTH;
                p.cooldown = 0.0f;
                p.ammo = AmmoCount(0);
                p.input_state = InputState(4);
                p.style = e.style;
                p.team = e.team;
                p.age = 0;
                world.players.insert_or_assign(e.id, std::move(p));
                if constexpr (client) {
                    ch.added.insert(e.id);
                    // Only an event giving the local player a team updates local_team, so a
                    // teamless one keeps the last announced team.
                    if (e.id == ch.local_player && e.team.has_value()) ch.local_team = e.team;
                }
            },
            [&](const event::RemovePlayer& e) {
                // remove_players gets the changes record only when there is one to fill.
                if constexpr (std::is_same_v<Ch, NoChanges>) {
                    remove_players(world, {e.id});
                } else {
                    remove_players(world, {e.id}, ch);
                }
            },
            [&](const event::RevivePlayer& e) {
                // Recorded before the lookup, so the id is noted even when the world holds no such
                // ship.
                if constexpr (client) ch.revived.insert(e.id);
                if (Player* p = find(e.id)) {
                    p->health = player::FULL_HEALTH;
                    p->cooldown = 0.0f;
                    p->age = 0;
                }
            },
            [&](const event::PlayerPos& e) {
                Player* p = find(e.id);
                if (p == nullptr) return;
                if constexpr (client) {
                    ch.placed.insert(e.id);
                    // Runs before pos is overwritten, so the effect shows where the ship left; a
                    // teleport already noted as picked this step gets no second effect.
                    if (e.kind == event::MoveKind::Teleport && !ch.picked.contains({e.id, PowerupType::Teleportation})) {
                        ch.pickup_effects.push_back({e.id, PowerupType::Teleportation, p->pos});
                    }
                }
                p->pos = e.pos;
            },
            [&](const event::PlayerVel& e) {
                if (Player* p = find(e.id)) p->vel = e.vel;
            },
            [&](const event::PlayerAmmo& e) {
                if (Player* p = find(e.id)) p->ammo = e.ammo;
            },
            [&](const event::PlayerHealth& e) {
                if (Player* p = find(e.id)) p->health = e.health;
            },
            [&](const event::PlayerEffect& e) {
                Player* p = find(e.id);
                const auto slot = static_cast<std::size_t>(e.effect);
                // Unknown ships and effect numbers past EFFECT_COUNT are dropped before operator[]
                // below could create an entry.
                if (p == nullptr || slot >= powerup::active_effects::EFFECT_COUNT) return;
                auto& slots = world.effects.effects[e.id];  // a new entry starts with five empty slots
                if constexpr (client) {
                    const auto typ = static_cast<PowerupType>(slot);
                    // Shown only for a ship older than one step, not added this step, not already
                    // shown as picked, and only when the new strength beats the old slot's; the
                    // slot is read before it is overwritten below.
                    if (e.show && p->age > 1 && !ch.added.contains(e.id) && !ch.picked.contains({e.id, typ}) &&
                        strength(e.info, e.effect) > strength(slots[slot], e.effect)) {
                        ch.pickup_effects.push_back({e.id, typ, p->pos});
                    }
                }
                slots[slot] = e.info;
            },
            [&](const event::PlayerName& e) {
                if (Player* p = find(e.id)) p->style.name = e.name;
            },
            [&](const event::PlayerColour& e) {
                if (Player* p = find(e.id)) p->style.colour = e.colour;
            },
            [&](const event::PlayerTeam& e) {
                Player* p = find(e.id);
                if (p == nullptr) return;
                p->team = e.team;
                if constexpr (client) {
                    if (e.id == ch.local_player && e.team.has_value()) ch.local_team = e.team;
                }
            },
            [&](const event::NewAmmoCrate& e) { world.ammo_crates.push_back(AmmoCrate{e.pos, 0.0f, 0.0f}); },
            [&](const event::NewPowerup& e) { world.powerups.push_back(Powerup{e.pos, 0.0f, 0.0f, e.typ}); },
            [&](const event::FlagState& e) {
                // An index past the world's flags is ignored.
                if (e.index >= world.flags.size()) return;
                flag::FlagState& state = world.flags[static_cast<std::size_t>(e.index)].state;
                if constexpr (client) {
                    const auto* was_fixed = std::get_if<flag::Fixed>(&state);
                    const auto* was_following = std::get_if<flag::Following>(&state);
                    const auto* now_fixed = std::get_if<flag::Fixed>(&e.state);
                    // Leaving Fixed sounds at the old fixed place; going from Following to Fixed
                    // sounds at the carrier's carried position, or at the new place when the
                    // carrier is gone.
                    if (was_fixed != nullptr && now_fixed == nullptr) {
                        ch.sounds.push_back({changes::SoundKind::FlagTaken, was_fixed->pos});
                    } else if (was_following != nullptr && now_fixed != nullptr) {
                        Player* carrier = find(was_following->player);
                        const Vec2 pos = carrier != nullptr
                                             ? flag::carried_position(carrier->pos, was_following->animation)
                                             : now_fixed->pos;
                        ch.sounds.push_back({changes::SoundKind::FlagDropped, pos});
                    }
                }
                state = e.state;
            },
            [&](const event::ClearItems&) {
                // Bullets, crates and powerups go; ships and flags stay.
                world.bullets.bullets.clear();
                world.ammo_crates.clear();
                world.powerups.clear();
                if constexpr (client) ch.items_cleared = true;
            },
            [&](const event::Bytes&) {},
        },
        event);
}
}  // namespace

void apply_event(World& world, const WorldEvent& event, ServerChanges& changes) { apply(world, event, changes); }
void apply_events(World& world, std::span<const WorldEvent> events, ServerChanges& changes) {
    for (const WorldEvent& e : events) apply(world, e, changes);
}

void apply_event(World& world, const WorldEvent& event, ClientChanges& changes) { apply(world, event, changes); }
void apply_events(World& world, std::span<const WorldEvent> events, ClientChanges& changes) {
    for (const WorldEvent& e : events) apply(world, e, changes);
}

void apply_event(World& world, const WorldEvent& event) {
    NoChanges none;
    apply(world, event, none);
}

}  // namespace skarvelons::world
