/*
 * Runs the core of one fixed world step as a template over the server or client record, so one
 * body serves both sides and only what gets recorded differs: the server lists pickups, kills,
 * resets and deaths, while the client lists sounds, hits, impacts and picked power-ups. Ships are
 * first driven by the inputs in id order. Then one ship index, built once, serves crates,
 * power-ups and bullet hits. Removing players fixes carried flags in place before the carriers are
 * erased.
 */
#include "world/update.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <utility>

#include "world/bullet/step.hpp"
#include "world/event/apply.hpp"
#include "world/flag_position.hpp"
#include "world/player/collision.hpp"
#include "world/player/step.hpp"
#include "world/powerup/effects.hpp"
#include "world/ship_index.hpp"
#include "world/step_scratch.hpp"
#include "world/time_step.hpp"

namespace skarvelons::world {

namespace {
// Times are in seconds, since each step adds DT to an item's time; fading starts at 570 so that
// 570 + 30 ends exactly at the 600 lifetime.
constexpr float CRATE_LIFETIME = 1200.0f;
constexpr float POWERUP_LIFETIME = 600.0f;
constexpr float POWERUP_FADE_START = 570.0f;
constexpr float POWERUP_FADE_TIME = 30.0f;

using changes::ClientChanges;
using changes::ServerChanges;
// Picks the branch at compile time: any record that is not ServerChanges takes the client
// branches.
template <class Ch>
constexpr bool IS_SERVER = std::is_same_v<Ch, ServerChanges>;

// Keeps the elements for which `stays` answers true, in order.
template <class T, class Stays>
void retain(std::vector<T>& v, Stays stays) {
    // Compacts in place by moving each kept element down over the removed ones, so order holds,
    // and shrinking keeps the capacity.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < v.size(); ++i) {
        if (stays(v[i])) {
            if (keep != i) v[keep] = std::move(v[i]);
            ++keep;
        }
    }
    v.resize(keep);
}

// Growth, expiry and pick-up of one crate; false when it goes.
template <class Ch>
bool step_crate(AmmoCrate& crate, const ShipIndex& index, Ch& ch) {
    crate.time += DT;
    const float t = crate.time;
    // Eases in over the first second: (2 - t) t gives 0 at t = 0, 0.75 at 0.5 and 1 at 1 with zero
    // slope, meeting the plateau smoothly; a negative time is clamped so the scale stays at 0.
    if (t < 1.0f) {
        const float tp = std::max(t, 0.0f);
        crate.scale = (2.0f - tp) * tp;
    } else {
        crate.scale = 1.0f;
    }
    // Expiry is tested after the scale, so a crate whose time is exactly 1200 still stays for that
    // step.
    if (t > CRATE_LIFETIME) return false;
    // The crate is a square of half side scale / 3; the index is asked with that plus the ship
    // radius as its reach, and each candidate then gets the exact disc-against-rectangle test.
    const float h = crate.scale / 3.0f;
    const float x0 = crate.pos.x - h, x1 = crate.pos.x + h;
    const float y0 = crate.pos.y - h, y1 = crate.pos.y + h;
    const int taker = index.first(crate.pos, std::fabs(h) + player::RADIUS, [&](const ShipIndex::Entry& e) {
        return player::collision::disc_touches_rect(e.pos.x, e.pos.y, x0, y0, x1, y1, player::RADIUS,
                                                    player::RADIUS_SQUARED);
    });
    if (taker < 0) return true;
    // The server records the taker's id, and the client records only a sound; neither side changes
    // the ship here.
    if constexpr (IS_SERVER<Ch>) ch.ammo_pickups.push_back(index.ships()[static_cast<std::size_t>(taker)].id);
    else ch.sounds.push_back({changes::SoundKind::AmmoCrate, crate.pos});  // heard where the crate lay
    return false;
}

// Growth, fading, expiry and pick-up of one power-up; false when it goes.
template <class Ch>
bool step_powerup(Powerup& item, const ShipIndex& index, Ch& ch) {
    item.time += DT;
    const float t = item.time;
    if (t < 1.0f) {
        // The same ease as the crates, run backwards over the last 30 s: e = (600 - t) / 30 goes
        // from 1 to 0, so at t = 585 the scale is 0.75.
        item.scale = (2.0f - t) * t;
    } else if (t > POWERUP_FADE_START) {
        const float e = (POWERUP_LIFETIME - t) / POWERUP_FADE_TIME;
        item.scale = (2.0f - e) * e;
    } else {
        item.scale = 1.0f;
    }
    if (t > POWERUP_LIFETIME) return false;
    // A ship takes the item when its centre is nearer than scale / 3 plus the ship radius; squares
    // are compared to avoid a root.
    const float reach = item.scale / 3.0f + player::RADIUS;
    const float reach2 = reach * reach;
    const int taker = index.first(item.pos, std::fabs(reach), [&](const ShipIndex::Entry& e) {
        return (e.pos - item.pos).length_squared() < reach2;
    });
    if (taker < 0) return true;
    const ShipIndex::Entry& e = index.ships()[static_cast<std::size_t>(taker)];
    if constexpr (IS_SERVER<Ch>) {
        // Teleportation becomes a reset, not a pickup; insert_or_assign keeps one reset per ship,
        // so a death later in the same step replaces it.
        if (item.typ == PowerupType::Teleportation) {
            ch.resets.insert_or_assign(e.id, changes::Reset{changes::ResetReason::Teleported, e.ship->team});
        } else {
            ch.powerup_pickups.emplace_back(e.id, item.typ);
        }
    } else {
        ch.picked.emplace(e.id, item.typ);
        ch.pickup_effects.push_back({e.id, item.typ, item.pos});
    }
    return false;
}

// The bullets of one step: every bullet flies and takes a quick look at its
// new place (a tight loop over independent bullets); each one that the look
// leaves unsure of is tested in full at once: a dead one goes; one that hits
// ships goes to the lowest-id ship it hits (exactly as taking the hits out
// ship by ship in ascending id order would give); one that hits no ship is
// tested against the blocks. Every other bullet surely stays. Then the
// damage, ship by ship, in bullet order.
template <class Ch>
void step_bullets(World& world, const blocks::Blocks& blocks, StepScratch& scratch, Ch& ch) {
    // Forcefields are gathered and indexed before any bullet flies; owners the world lacks go to
    // missing_players.
    auto& forcefields = scratch.forcefields;
    get_forcefields(world, forcefields, ch.missing_players);
    scratch.fields.build(forcefields);
    auto& bullets = world.bullets.bullets;
    const ShipIndex& index = scratch.ships;
    const player::collision::GridView grid(blocks);
    auto& hits = scratch.hits;
    hits.clear();
    std::vector<bullet::Bullet>* impacts = nullptr;
    if constexpr (!IS_SERVER<Ch>) impacts = &ch.impacts;
    bullet::fly_and_hit(bullets, forcefields, scratch.fields, DT, index, grid, world.config.friendly_fire, hits,
                        impacts);
    // Hits arrive in bullet order; a stable sort by ship position groups them per ship and keeps
    // bullet order within each group, which the damage loop relies on.
    std::stable_sort(hits.begin(), hits.end(), [](const auto& a, const auto& b) { return a.first < b.first; });

    auto next = hits.begin();
    const auto ships = index.ships();
    // Ships and sorted hits are walked together in one merge pass, both in index position order.
    for (std::size_t i = 0; i < ships.size(); ++i) {
        player::Player& ship = *ships[i].ship;
        const PlayerId id = ships[i].id;
        bool killed = false;
        for (; next != hits.end() && next->first == static_cast<int>(i); ++next) {
            const bullet::Bullet& b = next->second;
            ship.health -= b.damage;
            // Only the first hit that takes health to 0 or below kills: at 10 health, two 6-damage
            // bullets leave 4 and then -2, the second one killing, and a third bullet would report
            // no second kill.
            const bool killing = !killed && ship.health <= 0.0f;
            killed = killed || killing;
            if constexpr (IS_SERVER<Ch>) {
                if (killing) {
                    ch.kills.push_back({b.player_owner, id});
                    // This runs after the power-up phase, so a death reset replaces a teleport
                    // reset of the same ship set in this step.
                    ch.resets.insert_or_assign(id, changes::Reset{changes::ResetReason::Died, ship.team});
                    ch.deaths.insert(id);
                }
            } else {
                ch.hits.push_back({id, b, killing});
            }
        }
        // Checked for every ship once all of its hits are in, so several lethal bullets still give
        // one restored state.
        if (ship.health <= 0.0f) {
            ship.health = player::FULL_HEALTH;
            ship.cooldown = 0.0f;
            ship.age = 0;
        }
    }
}

// Ships are driven in input order, which is ascending id, so the random draws made while firing
// follow that order.
template <class Ch>
void core(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch, Ch& ch) {
    // Both are in ascending id order: one walk over the two instead of a
    // tree search per input.
    auto it = world.players.begin();
    const auto end = world.players.end();
    for (const auto& [id, input] : inputs) {
        while (it != end && it->first < id) ++it;
        // Both sequences ascend, so a single forward walk finds each input's player; an input
        // whose id the world lacks is skipped and listed, not treated as an error.
        if (it == end || id < it->first) {
            ch.missing_players.push_back(id);
            continue;
        }
        player::Player& ship = it->second;
        ship.dir = input.dir;
        ship.input_state = input.input_state;
        player::update(ship, blocks, world.effects, id, world.config.size);
        player::reload_and_fire(ship, id, world.effects, world.rng, world.bullets);
    }

    // Ships stay put from here on: one index serves items and hits.
    ShipIndex& index = scratch.ships;
    // Built only after all ships have moved, so the positions in the index stay valid for items
    // and bullets.
    index.build(world.players);

    retain(world.ammo_crates, [&](AmmoCrate& c) { return step_crate(c, index, ch); });
    retain(world.powerups, [&](Powerup& p) { return step_powerup(p, index, ch); });
    powerup::active_effects::update(world.effects);

    // Flight, ship hits and block hits (see step_bullets).
    step_bullets(world, blocks, scratch, ch);

    for (Flag& flag : world.flags) {
        if (auto* following = std::get_if<flag::Following>(&flag.state)) following->animation.time += DT;
    }
}

// The removal without its record's bookkeeping; `dropped` is told where
// each carried flag was left.
template <class OnDrop>
void remove_core(World& world, const std::set<PlayerId>& ids, OnDrop dropped) {
    if (ids.empty()) return;
    for (Flag& flag : world.flags) {
        const auto* following = std::get_if<flag::Following>(&flag.state);
        if (following == nullptr || !ids.contains(following->player)) continue;
        auto carrier = world.players.find(following->player);
        // A carrier that is not in the world leaves nothing to draw from.
        if (carrier == world.players.end()) continue;
        // The drop point is read from the carrier before the erase below removes it.
        const Vec2 pos = flag::carried_position(carrier->second.pos, following->animation);
        flag.state = flag::Fixed{pos};
        dropped(pos);
    }
    for (const PlayerId& id : ids) {
        world.players.erase(id);
        powerup::active_effects::remove_player(world.effects, id);
    }
    for (bullet::Bullet& b : world.bullets.bullets) {
        // Bullets of removed players fly on without an owner, so a kill they make later records no
        // owner.
        if (b.player_owner.has_value() && ids.contains(*b.player_owner)) b.player_owner.reset();
    }
}

std::set<PlayerId> absent(const World& world, const InputMap& inputs) {
    std::set<PlayerId> out;
    for (const auto& [id, _] : world.players) {
        if (!inputs.contains(id)) out.insert(id);
    }
    return out;
}
}  // namespace

void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch,
            ServerChanges& changes) {
    core(world, blocks, inputs, scratch, changes);
}
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, StepScratch& scratch,
            ClientChanges& changes) {
    core(world, blocks, inputs, scratch, changes);
}
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, ServerChanges& changes) {
    StepScratch scratch;
    core(world, blocks, inputs, scratch, changes);
}
void update(World& world, const blocks::Blocks& blocks, const InputMap& inputs, ClientChanges& changes) {
    StepScratch scratch;
    core(world, blocks, inputs, scratch, changes);
}

void remove_players(World& world, std::set<PlayerId> ids, ServerChanges& changes) {
    remove_core(world, ids, [](Vec2) {});
    changes.forget(ids);
}
void remove_players(World& world, std::set<PlayerId> ids, ClientChanges& changes) {
    // Only the client hears the flag fall; after the removal, the record forgets the ids.
    remove_core(world, ids, [&](Vec2 pos) { changes.sounds.push_back({changes::SoundKind::FlagDropped, pos}); });
    changes.forget(ids);
}
void remove_players(World& world, std::set<PlayerId> ids) {
    remove_core(world, ids, [](Vec2) {});
}

void remove_absent_players(World& world, const InputMap& inputs, ServerChanges& changes) {
    remove_players(world, absent(world, inputs), changes);
}
void remove_absent_players(World& world, const InputMap& inputs, ClientChanges& changes) {
    remove_players(world, absent(world, inputs), changes);
}

std::vector<std::size_t> team_freqs(const World& world) {
    std::vector<std::size_t> freqs(world.teams.size(), 0);
    for (const auto& [_, p] : world.players) {
        // Teams beyond the team list are skipped rather than counted or grown into.
        if (p.team.has_value() && p.team->value < freqs.size()) ++freqs[p.team->value];
    }
    return freqs;
}

std::expected<void, std::string> check_client_limits(const World& world) {
    const Vec2 size = world.config.size;
    // Written as negated comparisons so that a NaN size, for which both comparisons are false, is
    // refused too.
    if (!(size.x >= 0.0f) || !(size.y >= 0.0f)) return std::unexpected(std::string("invalid world size"));
    // Each limit is passed only when exceeded: exactly 1024 players still pass.
    if (world.players.size() > 1024) return std::unexpected(std::string("too many players in world"));
    if (world.bullets.bullets.size() > 16384) return std::unexpected(std::string("too many bullets in world"));
    if (world.ammo_crates.size() > 512) return std::unexpected(std::string("too many ammo crates in world"));
    if (world.powerups.size() > 512) return std::unexpected(std::string("too many powerups in world"));
    if (world.effects.effects.size() > 1024) return std::unexpected(std::string("too many players"));
    return {};
}

std::expected<void, std::string> apply_update(World& world, const blocks::Blocks& blocks, const WorldUpdate& update,
                                              ClientChanges& changes) {
    StepScratch scratch;
    return apply_update(world, blocks, update, scratch, changes);
}

std::expected<void, std::string> apply_update(World& world, const blocks::Blocks& blocks, const WorldUpdate& update,
                                              StepScratch& scratch, ClientChanges& changes) {
    return apply_update(world, blocks, update, scratch, changes, [](const World&, ClientChanges&) {});
}

}  // namespace skarvelons::world
