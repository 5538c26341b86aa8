#pragma once
// Applying world events, strictly in list order: each sees the world as the
// one before left it. Events naming a player or flag that does not exist do
// nothing.

#include <span>

#include "world/changes.hpp"
#include "world/event/event.hpp"
#include "world/world.hpp"

namespace skarvelons::world {

// The server's application (RemovePlayer changes the step's record).
void apply_event(World& world, const WorldEvent& event, changes::ServerChanges& changes);
void apply_events(World& world, std::span<const WorldEvent> events, changes::ServerChanges& changes);

// The client's application: the same world effects, and what the view needs.
void apply_event(World& world, const WorldEvent& event, changes::ClientChanges& changes);
void apply_events(World& world, std::span<const WorldEvent> events, changes::ClientChanges& changes);

// The application without a change record (RemovePlayer just removes).
void apply_event(World& world, const WorldEvent& event);

}  // namespace skarvelons::world
