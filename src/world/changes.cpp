/*
 * Removes the per-player records of a set of players from a step's server or client changes, so
 * departed players leave no pending resets, deaths, pick-ups, placements, effects or hits; the
 * server's kills stay.
 */
#include "world/changes.hpp"

#include <algorithm>

namespace skarvelons::world::changes {

void ServerChanges::forget(const std::set<PlayerId>& ids) {
    // An empty set returns at once and leaves every container untouched.
    if (ids.empty()) return;
    for (const PlayerId& id : ids) {
        resets.erase(id);
        deaths.erase(id);
    }
    std::erase_if(ammo_pickups, [&](const PlayerId& id) { return ids.contains(id); });
    std::erase_if(powerup_pickups, [&](const auto& p) { return ids.contains(p.first); });
}

void ClientChanges::forget(const std::set<PlayerId>& ids) {
    if (ids.empty()) return;
    for (const PlayerId& id : ids) {
        added.erase(id);
        placed.erase(id);
        revived.erase(id);
    }
    std::erase_if(picked, [&](const auto& p) { return ids.contains(p.first); });
    std::erase_if(pickup_effects, [&](const PickupEffect& e) { return ids.contains(e.player); });
    std::erase_if(hits, [&](const Hit& h) { return ids.contains(h.player); });
}

}  // namespace skarvelons::world::changes
