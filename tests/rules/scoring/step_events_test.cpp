/*
 * Tests death_events, which turns the kills recorded by a world update into scoring events: a Kill
 * for the killer, then a Death for the victim, each carrying the team of that player's ship. A
 * real bullet is moved through world::update, so the kill record comes from the simulation.
 */
#include <gtest/gtest.h>

#include "rules/scoring/scoring.hpp"
#include "rules/scoring/step_events.hpp"
#include "support/world_builder.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons::rules::scoring;
using skarvelons::test::pid;
using skarvelons::test::ship_at;
namespace world = skarvelons::world;

// The damage of 1000 makes a single hit a kill.
world::bullet::Bullet bullet_into(world::Vec2 pos, world::Vec2 vel, world::PlayerId owner) {
    world::bullet::Bullet b;
    b.pos = pos;
    b.vel = vel;
    b.dir = world::Vec2{1.0f, 0.0f};
    b.damage = 1000.0f;
    b.player_owner = owner;
    return b;
}

// Steps until the bullet has hit something, at most one second.
world::changes::ServerChanges step_until_kill(world::World& w, const skarvelons::blocks::Blocks& blocks) {
    // changes is cleared before each update, so what is returned holds only the step with the
    // kill; every player gets an empty input.
    world::changes::ServerChanges changes;
    for (int i = 0; i < 240 && changes.kills.empty(); ++i) {
        changes = {};
        world::InputMap inputs;
        for (const auto& [id, p] : w.players) inputs.emplace(id, world::player::PlayerUpdate{});
        world::update(w, blocks, inputs, changes);
    }
    return changes;
}

TEST(DeathEvents, KillerThenVictimWithTheTeamsOfTheirShips) {
    world::World w = skarvelons::test::world_of_size(100, 100);
    auto blocks = skarvelons::test::empty_grid();
    auto killer = ship_at({-10, 0});
    killer.team = world::TeamId{1};
    w.players.emplace(pid(1), killer);
    w.players.emplace(pid(2), ship_at({10, 0}));
    // The bullet starts at x = 5 and flies at 50 per second toward the ship at x = 10.
    w.bullets.bullets.push_back(bullet_into({5, 0}, {50, 0}, pid(1)));
    const auto changes = step_until_kill(w, blocks);
    ASSERT_EQ(changes.kills.size(), 1u);
    const auto events = death_events(changes, w);
    ASSERT_EQ(events.size(), 2u);
    const auto& kill = std::get<event::Kill>(events[0]);
    EXPECT_EQ(kill.player, pid(1));
    EXPECT_EQ(kill.team, world::TeamId{1});
    const auto& death = std::get<event::Death>(events[1]);
    EXPECT_EQ(death.player, pid(2));
    // The victim's ship has no team, so the Death carries none.
    EXPECT_EQ(death.team, std::nullopt);
}

TEST(DeathEvents, AReusedIdIsNotCreditedWithTheFormerOwnersBullets) {
    world::World w = skarvelons::test::world_of_size(100, 100);
    auto blocks = skarvelons::test::empty_grid();
    w.players.emplace(pid(1), ship_at({-10, 0}));
    w.players.emplace(pid(2), ship_at({10, 0}));
    w.bullets.bullets.push_back(bullet_into({5, 0}, {50, 0}, pid(1)));

    // Player 1 leaves; a new client takes over the free id before the hit.
    world::remove_players(w, {pid(1)});
    w.players.emplace(pid(1), ship_at({-30, 30}));

    const auto changes = step_until_kill(w, blocks);
    ASSERT_EQ(changes.kills.size(), 1u);
    // The bullet's owner left before the hit, so the kill records no killer even though id 1 is in
    // use again.
    EXPECT_EQ(changes.kills[0].killer, std::nullopt);

    Scoring s;
    s.controller.player.kill = 1;
    s.scores.players.scores = {{pid(1), 0}, {pid(2), 0}};
    for (const auto& e : death_events(changes, w)) s.event(e);
    // The new holder of id 1 gains no kill point.
    EXPECT_EQ(s.scores.players.scores.at(pid(1)), 0);
}

}  // namespace
