/*
 * Applies world events to a fixed baseline world and checks the world and the change records
 * afterwards. populated() is rebuilt fresh for each case, so the tests can compare against it with
 * ==. The tests cover one check per event kind, events naming a missing player or flag, events
 * applied in order, effect expiry and player removal. They also cover the extras a client record
 * gathers: pick-up effects, flag sounds, the local team and the item-clearing mark.
 */
#include <gtest/gtest.h>

#include <vector>

#include "support/world_builder.hpp"
#include "world/event/apply.hpp"
#include "world/flag_position.hpp"
#include "world/powerup/effects.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::pid;
using test::ship_at;
namespace ev = world::event;

// try_new's result is dereferenced without a check, so the name passed in must be one it accepts.
player::style::PlayerStyle style(const char* name, Colour c = {1, 2, 3}) {
    return {*player::style::PlayerName::try_new(name), c};
}

// The player has health, cooldown, ammo and age set away from the defaults that NewPlayer and
// RevivePlayer apply, so a reset shows up. The item lists are non-empty so that ClearItems can be
// seen to empty them.
World populated() {
    World w = test::world_of_size(100, 100);
    Player p = ship_at({3, 4}, {1, 1});
    p.health = 20.0f;
    p.cooldown = 0.05f;
    p.ammo = AmmoCount(9);
    p.age = 50;
    w.players[pid(1)] = p;
    w.flags.push_back({flag::Fixed{{0, 0}}, {}});
    w.bullets.bullets.resize(3);
    w.ammo_crates.resize(2);
    w.powerups.resize(1);
    return w;
}

// NewPlayer on an id already present gives a fresh ship at the origin with health 50 and input
// bits 4. RevivePlayer resets health, cooldown and age but keeps the position (3, 4). An effect
// lands in the slot indexed by its enum value, so Damage fills slot 3 and slot 0 stays zero. The
// Bytes event must leave the world equal to the baseline.
TEST(ApplyEvents, EachVariantOnAPresentPlayer) {
    struct Case {
        WorldEvent event;
        // A plain function pointer holds the check, so the lambdas in the table must capture
        // nothing.
        void (*check)(const World&);
    };
    const std::vector<Case> cases{
        {ev::NewPlayer{pid(1), style("new"), TeamId(2)},
         [](const World& w) {
             const Player& p = w.players.at(pid(1));
             EXPECT_EQ(p.pos, (Vec2{0, 0}));
             EXPECT_EQ(p.vel, (Vec2{0, 0}));
             EXPECT_EQ(p.health, 50.0f);
             EXPECT_EQ(p.cooldown, 0.0f);
             EXPECT_EQ(p.ammo.value, 0u);
             EXPECT_EQ(p.input_state.bits, 4);
             EXPECT_EQ(p.age, 0);
             EXPECT_EQ(p.style.name.view(), "new");
             EXPECT_EQ(p.team, TeamId(2));
         }},
        {ev::RemovePlayer{pid(1)}, [](const World& w) { EXPECT_TRUE(w.players.empty()); }},
        {ev::RevivePlayer{pid(1)},
         [](const World& w) {
             const Player& p = w.players.at(pid(1));
             EXPECT_EQ(p.health, 50.0f);
             EXPECT_EQ(p.cooldown, 0.0f);
             EXPECT_EQ(p.age, 0);
             EXPECT_EQ(p.pos, (Vec2{3, 4}));
         }},
        {ev::PlayerPos{pid(1), {7, 8}, ev::MoveKind::Teleport},
         [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).pos, (Vec2{7, 8})); }},
        {ev::PlayerVel{pid(1), {-2, 5}}, [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).vel, (Vec2{-2, 5})); }},
        {ev::PlayerAmmo{pid(1), AmmoCount(77)}, [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).ammo.value, 77u); }},
        {ev::PlayerHealth{pid(1), 99.5f}, [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).health, 99.5f); }},
        {ev::PlayerEffect{pid(1), Effect::Damage, {3.0f, 1.5f}, true},
         [](const World& w) {
             const auto& slots = w.effects.effects.at(pid(1));
             EXPECT_EQ(slots[3], (EffectInfo{3.0f, 1.5f}));
             EXPECT_EQ(slots[0], (EffectInfo{0.0f, 0.0f}));
         }},
        {ev::PlayerName{pid(1), *player::style::PlayerName::try_new("renamed")},
         [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).style.name.view(), "renamed"); }},
        {ev::PlayerColour{pid(1), {9, 8, 7}},
         [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).style.colour, (Colour{9, 8, 7})); }},
        {ev::PlayerTeam{pid(1), TeamId(5)}, [](const World& w) { EXPECT_EQ(w.players.at(pid(1)).team, TeamId(5)); }},
        {ev::NewAmmoCrate{{1, 2}},
         [](const World& w) {
             EXPECT_EQ(w.ammo_crates.size(), 3u);
             EXPECT_EQ(w.ammo_crates.back(), (AmmoCrate{{1, 2}, 0.0f, 0.0f}));
         }},
        {ev::NewPowerup{{1, 2}, PowerupType::Forcefield},
         [](const World& w) {
             EXPECT_EQ(w.powerups.size(), 2u);
             EXPECT_EQ(w.powerups.back(), (Powerup{{1, 2}, 0.0f, 0.0f, PowerupType::Forcefield}));
         }},
        {ev::FlagState{0, flag::Following{pid(1), {{1, 1}, 0.0f}}},
         [](const World& w) { EXPECT_TRUE(std::holds_alternative<flag::Following>(w.flags[0].state)); }},
        {ev::ClearItems{},
         [](const World& w) {
             EXPECT_TRUE(w.bullets.bullets.empty());
             EXPECT_TRUE(w.ammo_crates.empty());
             EXPECT_TRUE(w.powerups.empty());
         }},
        {ev::Bytes{{1, 2, 3}}, [](const World& w) { EXPECT_EQ(w, populated()); }},
    };
    // The table must cover every alternative of WorldEvent, so adding an event kind fails here
    // until it gets a case.
    ASSERT_EQ(cases.size(), std::variant_size_v<WorldEvent>);
    for (const Case& c : cases) {
        // The failing case is reported by its variant index.
        SCOPED_TRACE(c.event.index());
        World w = populated();
        changes::ServerChanges ch;
        apply_event(w, c.event, ch);
        c.check(w);
    }
}

// Both the server and the client paths must leave the world unchanged. The server record must stay
// empty too, so nothing about pid(2) is logged.
TEST(ApplyEvents, EventsOnAMissingPlayerOrFlagDoNothing) {
    const std::vector<WorldEvent> events{
        ev::RemovePlayer{pid(2)},
        ev::RevivePlayer{pid(2)},
        ev::PlayerPos{pid(2), {7, 8}, ev::MoveKind::Spawn},
        ev::PlayerVel{pid(2), {1, 1}},
        ev::PlayerAmmo{pid(2), AmmoCount(3)},
        ev::PlayerHealth{pid(2), 1.0f},
        ev::PlayerEffect{pid(2), Effect::Speed, {5.0f, 2.0f}, true},
        ev::PlayerName{pid(2), {}},
        ev::PlayerColour{pid(2), {}},
        ev::PlayerTeam{pid(2), TeamId(1)},
        ev::FlagState{1, flag::Fixed{{5, 5}}},
        ev::FlagState{~std::uint64_t{0}, flag::Fixed{{5, 5}}},
    };
    for (const WorldEvent& e : events) {
        SCOPED_TRACE(e.index());
        World server = populated();
        changes::ServerChanges sch;
        apply_event(server, e, sch);
        EXPECT_EQ(server, populated());
        EXPECT_EQ(sch, changes::ServerChanges{});
        World client = populated();
        changes::ClientChanges cch;
        apply_event(client, e, cch);
        EXPECT_EQ(client, populated());
    }
}

// Later events see earlier ones: the second Spawn position (2, 2) wins. The player is recorded
// once in each set, even though it was placed twice.
TEST(ApplyEvents, OrderMattersAndEachEventSeesThePrevious) {
    World w = test::world_of_size(50, 50);
    const std::vector<WorldEvent> events{
        ev::NewPlayer{pid(4), style("a"), std::nullopt},
        ev::PlayerPos{pid(4), {1, 1}, ev::MoveKind::Spawn},
        ev::PlayerPos{pid(4), {2, 2}, ev::MoveKind::Spawn},
        ev::PlayerAmmo{pid(4), AmmoCount(100)},
    };
    changes::ClientChanges ch;
    apply_events(w, events, ch);
    EXPECT_EQ(w.players.at(pid(4)).pos, (Vec2{2, 2}));
    EXPECT_EQ(w.players.at(pid(4)).ammo.value, 100u);
    EXPECT_EQ(ch.placed, std::set<PlayerId>{pid(4)});
    EXPECT_EQ(ch.added, std::set<PlayerId>{pid(4)});
}

// A zero time still creates the player's entry on apply, and the next active_effects::update
// removes the whole entry.
TEST(ApplyEvents, EffectWithTimeZeroMakesAnEntryThatTheNextUpdateDrops) {
    World w = populated();
    changes::ServerChanges ch;
    apply_event(w, ev::PlayerEffect{pid(1), Effect::Speed, {0.0f, 2.0f}, false}, ch);
    ASSERT_TRUE(w.effects.effects.contains(pid(1)));
    powerup::active_effects::update(w.effects);
    EXPECT_FALSE(w.effects.effects.contains(pid(1)));
}

// Removal also drops the player's pending deaths and ammo pick-ups from the record, so later steps
// do not act on a player that is gone.
TEST(ApplyEvents, RemovePlayerTakesItOutOfTheRecord) {
    World w = populated();
    changes::ServerChanges ch;
    ch.deaths.insert(pid(1));
    ch.ammo_pickups.push_back(pid(1));
    apply_event(w, ev::RemovePlayer{pid(1)}, ch);
    EXPECT_TRUE(ch.deaths.empty());
    EXPECT_TRUE(ch.ammo_pickups.empty());
    // Without a record (the event chooser's form) the player goes just the same.
    World w2 = populated();
    // This overload takes no change record.
    apply_event(w2, ev::RemovePlayer{pid(1)});
    EXPECT_TRUE(w2.players.empty());
}

// A pick-up effect is recorded only when all of these hold: the show flag is set, the ship is not
// young, it was not just added and the pick-up was not already predicted. The effect's power must
// also rise; for Speed it must end at 1 or more. Whether or not one is shown, the effect slot
// always takes the new value.
TEST(ClientApply, PickupEffectOnlyWhenAShownEffectRises) {
    struct Case {
        const char* what;
        std::uint8_t age;
        bool show;
        bool added;
        bool predicted;  // the pick-up was already seen this step
        EffectInfo before;
        EffectInfo after;
        Effect effect;
        bool shown;
    };
    const std::vector<Case> cases{
        {"rise from nothing", 50, true, false, false, {0, 0}, {30, 1.375f}, Effect::Speed, true},
        {"show flag clear", 50, false, false, false, {0, 0}, {30, 1.375f}, Effect::Speed, false},
        {"young ship", 1, true, false, false, {0, 0}, {30, 1.375f}, Effect::Speed, false},
        {"just added", 50, true, true, false, {0, 0}, {30, 1.375f}, Effect::Speed, false},
        {"already predicted", 50, true, false, true, {0, 0}, {30, 1.375f}, Effect::Speed, false},
        {"handicap below 1", 50, true, false, false, {0, 0}, {30, 0.5f}, Effect::Speed, false},
        {"stronger", 50, true, false, false, {10, 1.375f}, {30, 1.890625f}, Effect::Speed, true},
        {"same strength", 50, true, false, false, {10, 1.375f}, {30, 1.375f}, Effect::Speed, false},
        {"forcefield from 0", 50, true, false, false, {0, 0}, {30, 250.0f}, Effect::Forcefield, true},
        {"ending", 50, true, false, false, {10, 1.5f}, {0, 0}, Effect::Reload, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        World w = populated();
        w.players.at(pid(1)).age = c.age;
        // A zero `before` writes no entry, so the "from nothing" cases start with the player
        // absent from the effects map.
        if (c.before.time != 0 || c.before.power != 0) {
            w.effects.effects[pid(1)][static_cast<std::size_t>(c.effect)] = c.before;
        }
        changes::ClientChanges ch;
        // The powerup type is taken from the effect's numeric value, which assumes the two enums
        // line up.
        const auto typ = static_cast<PowerupType>(static_cast<std::uint8_t>(c.effect));
        if (c.added) ch.added.insert(pid(1));
        if (c.predicted) ch.picked.insert({pid(1), typ});
        apply_event(w, ev::PlayerEffect{pid(1), c.effect, c.after, c.show}, ch);
        ASSERT_EQ(ch.pickup_effects.size(), c.shown ? 1u : 0u);
        if (c.shown) {
            // The effect is placed at the player's position before the event, here (3, 4).
            EXPECT_EQ(ch.pickup_effects[0], (changes::PickupEffect{pid(1), typ, {3, 4}}));
        }
        EXPECT_EQ(w.effects.effects.at(pid(1))[static_cast<std::size_t>(c.effect)], c.after);
    }
}

// A Teleport move records a teleport pick-up effect at the position before the move, unless the
// pick-up was already predicted. A Spawn move records none. Both kinds mark the player as placed.
TEST(ClientApply, TeleportShowsAtTheOldPlaceUnlessPredicted) {
    for (bool predicted : {false, true}) {
        World w = populated();
        changes::ClientChanges ch;
        if (predicted) ch.picked.insert({pid(1), PowerupType::Teleportation});
        apply_event(w, ev::PlayerPos{pid(1), {9, 9}, ev::MoveKind::Teleport}, ch);
        apply_event(w, ev::PlayerPos{pid(1), {8, 8}, ev::MoveKind::Spawn}, ch);
        EXPECT_EQ(ch.placed, std::set<PlayerId>{pid(1)});
        if (predicted) {
            EXPECT_TRUE(ch.pickup_effects.empty());
        } else {
            ASSERT_EQ(ch.pickup_effects.size(), 1u);
            EXPECT_EQ(ch.pickup_effects[0], (changes::PickupEffect{pid(1), PowerupType::Teleportation, {3, 4}}));
        }
    }
}

// Taking the flag sounds at its old fixed place (0, 0). Dropping it sounds at carried_position of
// the carrier's ship (3, 4) with the animation, because pid(1) is present.
TEST(ClientApply, FlagSoundsAndLocalTeamAndClearMark) {
    World w = populated();
    changes::ClientChanges ch;
    ch.local_player = pid(1);
    const flag::CaptureAnimation anim{{2.0f, 0.0f}, 0.0f};
    apply_event(w, ev::FlagState{0, flag::Following{pid(1), anim}}, ch);
    apply_event(w, ev::FlagState{0, flag::Fixed{{40, 40}}}, ch);
    ASSERT_EQ(ch.sounds.size(), 2u);
    EXPECT_EQ(ch.sounds[0], (changes::Sound{changes::SoundKind::FlagTaken, {0, 0}}));
    EXPECT_EQ(ch.sounds[1], (changes::Sound{changes::SoundKind::FlagDropped, flag::carried_position({3, 4}, anim)}));

    // Carrier gone: the drop sounds at the new place.
    apply_event(w, ev::FlagState{0, flag::Following{pid(33), anim}}, ch);
    apply_event(w, ev::FlagState{0, flag::Fixed{{41, 41}}}, ch);
    EXPECT_EQ(ch.sounds.back(), (changes::Sound{changes::SoundKind::FlagDropped, {41, 41}}));

    // Team changes for the local player update local_team, and a change to no team clears it.
    apply_event(w, ev::PlayerTeam{pid(1), std::nullopt}, ch);
    EXPECT_EQ(ch.local_team, std::nullopt);
    apply_event(w, ev::PlayerTeam{pid(1), TeamId(3)}, ch);
    EXPECT_EQ(ch.local_team, TeamId(3));
    // A NewPlayer with no team leaves local_team as it was.
    apply_event(w, ev::NewPlayer{pid(1), style("x"), std::nullopt}, ch);  // none leaves it
    EXPECT_EQ(ch.local_team, TeamId(3));
    // Revival is recorded even though pid(77) is not in the world.
    apply_event(w, ev::RevivePlayer{pid(77)}, ch);
    EXPECT_TRUE(ch.revived.contains(pid(77)));
    apply_event(w, ev::ClearItems{}, ch);
    EXPECT_TRUE(ch.items_cleared);
}

}  // namespace
