/*
 * Runs whole world steps through world::update to test power-ups, ammunition crates and the
 * per-player effect timers. Scene builds a 200 by 200 world on an empty grid. Each ship added gets
 * a default PlayerUpdate, and step returns the ServerChanges that update filled, so each test
 * places items, steps once, and reads the pick-ups, resets and items left in the world. Times are
 * set against the lifetimes the cases pin down: power-ups are checked up to 600 and crates up to
 * 1200.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "support/world_builder.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"
#include "world/update.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using test::pid;
using test::ship_at;

constexpr float R = player::RADIUS;

// A world with ships at the given places (ids 1, 2, ...), every one taking
// part in the step without input.
struct Scene {
    World world = test::world_of_size(200, 200);
    blocks::Blocks blocks = test::empty_grid();
    InputMap inputs;

    void ship(std::uint32_t id, Vec2 pos) {
        world.players[pid(id)] = ship_at(pos);
        inputs[pid(id)] = PlayerUpdate{};
    }
    // A fresh ServerChanges for each step, so the result holds only that step's pick-ups and
    // resets.
    changes::ServerChanges step() {
        changes::ServerChanges ch;
        update(world, blocks, inputs, ch);
        return ch;
    }
};

// The float just below `target` from which one step lands exactly on it.
float one_step_before(float target) {
    // The first loop moves t up one float at a time while t + DT falls short. The second moves it
    // toward zero while the sum overshoots, leaving t + DT equal to target in float arithmetic.
    float t = target - DT;
    while (t + DT < target) t = std::nextafter(t, target);
    while (t + DT > target) t = std::nextafter(t, 0.0f);
    return t;
}

TEST(Powerups, PickUpRadiusGrowsWithScale) {
    struct Case {
        float time;  // before the step
        float distance;
        bool taken;
    };
    // The pick-up radius grows with the power-up's scale: about 0.449 at scale 0.008 and 0.779 at
    // full scale. Each pair of cases places the ship just inside and just outside the radius, at a
    // new, a full-grown and a fading power-up.
    const std::vector<Case> cases{
        {0.0f, 0.446f, true},    // just placed: scale ~0.008, radius ~0.449
        {0.0f, 0.46f, false},
        {100.0f, 0.77f, true},   // full scale: radius 0.779
        {100.0f, 0.785f, false},
        {590.0f, 0.70f, false},  // fading: scale 0.56, radius 0.632
        {590.0f, 0.62f, true},
    };
    for (const Case& c : cases) {
        Scene s;
        s.ship(1, {c.distance, 0.0f});
        s.world.powerups.push_back({{0.0f, 0.0f}, 0.0f, c.time, PowerupType::Speed});
        auto ch = s.step();
        EXPECT_EQ(s.world.powerups.empty(), c.taken) << c.time << " " << c.distance;
        EXPECT_EQ(ch.powerup_pickups.size(), c.taken ? 1u : 0u);
    }
}

TEST(Powerups, LastTestAtSixHundredSeconds) {
    Scene s;
    s.ship(1, {0.4f, 0.0f});  // inside the bare ship radius
    // This power-up's time reaches exactly 600 during the step, and a ship inside the bare ship
    // radius still takes it on that last step.
    s.world.powerups.push_back({{0.0f, 0.0f}, 1.0f, one_step_before(600.0f), PowerupType::Damage});
    auto ch = s.step();
    EXPECT_TRUE(s.world.powerups.empty());
    ASSERT_EQ(ch.powerup_pickups.size(), 1u);
    EXPECT_EQ(ch.powerup_pickups[0], std::make_pair(pid(1), PowerupType::Damage));

    // A power-up already at 600 before the step is removed without a pick-up, even with the ship
    // on top of it.
    Scene late;
    late.ship(1, {0.0f, 0.0f});
    late.world.powerups.push_back({{0.0f, 0.0f}, 0.0f, 600.0f, PowerupType::Damage});
    auto ch2 = late.step();
    EXPECT_TRUE(late.world.powerups.empty());
    EXPECT_TRUE(ch2.powerup_pickups.empty());
}

TEST(Powerups, LowerIdTakesIt) {
    // Ships 7 and 5 are 0.1 from the power-up and ship 3 is 0.2. It goes to id 3, the lowest, not
    // to a closer ship or to the first one added.
    Scene s;
    s.ship(7, {0.1f, 0.0f});
    s.ship(3, {0.2f, 0.0f});
    s.ship(5, {0.0f, 0.1f});
    s.world.powerups.push_back({{0.0f, 0.0f}, 1.0f, 10.0f, PowerupType::Reload});
    auto ch = s.step();
    ASSERT_EQ(ch.powerup_pickups.size(), 1u);
    EXPECT_EQ(ch.powerup_pickups[0].first, pid(3));
}

TEST(Powerups, TeleportationIsARecordedReset) {
    Scene s;
    s.ship(2, {0.0f, 0.0f});
    s.world.players[pid(2)].team = TeamId(1);
    // Taking a teleportation power-up records no pick-up. Instead the ship gets a reset with
    // reason Teleported that carries its team 1.
    s.world.powerups.push_back({{0.1f, 0.0f}, 1.0f, 10.0f, PowerupType::Teleportation});
    auto ch = s.step();
    EXPECT_TRUE(ch.powerup_pickups.empty());
    ASSERT_EQ(ch.resets.size(), 1u);
    EXPECT_EQ(ch.resets.at(pid(2)), (changes::Reset{changes::ResetReason::Teleported, TeamId(1)}));
}

TEST(Powerups, ScaleCurve) {
    struct Case {
        float time_before, scale;
    };
    // Expected scales come from the time after the step. Near the start the scale is (2 - t) * t
    // with t = 0.5 + DT. From 10 to 569 it is 1. Near the end it is the same curve in e = (600 -
    // t) / 30, the time left in 30-second units.
    const float t1 = 0.5f + DT;
    const float t2 = 585.0f + DT;
    const float e = (600.0f - t2) / 30.0f;
    const std::vector<Case> cases{
        {0.5f, (2.0f - t1) * t1}, {10.0f, 1.0f}, {569.0f, 1.0f}, {585.0f, (2.0f - e) * e}};
    for (const Case& c : cases) {
        Scene s;
        s.world.powerups.push_back({{0.0f, 0.0f}, 0.0f, c.time_before, PowerupType::Speed});
        s.step();
        ASSERT_EQ(s.world.powerups.size(), 1u);
        EXPECT_EQ(s.world.powerups[0].scale, c.scale) << c.time_before;
    }
}

TEST(Crates, SquareTouchAndExpiry) {
    struct Case {
        float time;
        Vec2 ship;
        bool taken;
        bool gone;
    };
    // A grown crate is a square of half-size 1/3. Touch uses the same strict face and corner
    // distances as the block collision cases, so 0.424 touches and 0.4525 does not.
    const float h = 1.0f / 3.0f;
    const std::vector<Case> cases{
        {10.0f, {h + R - 0.001f, 0.0f}, true, true},   // beside a face
        {10.0f, {h + R + 0.001f, 0.0f}, false, false},
        {10.0f, {h + 0.3f, h + 0.3f}, true, true},      // near a corner: 0.424 < r
        {10.0f, {h + 0.32f, h + 0.32f}, false, false},  // 0.4525 > r
        {0.0f, {R - 0.001f, 0.0f}, true, true},        // a new crate is a point
        {0.0f, {R + 0.01f, 0.0f}, false, false},
        {one_step_before(1200.0f), {0.0f, 0.0f}, true, true},
        {1200.0f, {0.0f, 0.0f}, false, true},  // expired: goes silently
        {-5.0f, {R + 0.01f, 0.0f}, false, false},  // a negative time counts as 0 for the size
    };
    for (const Case& c : cases) {
        Scene s;
        s.ship(4, c.ship);
        // One step both tests the touch and may expire the crate, so an expired crate can be gone
        // with no pick-up recorded.
        s.world.ammo_crates.push_back({{0.0f, 0.0f}, 0.0f, c.time});
        auto ch = s.step();
        EXPECT_EQ(s.world.ammo_crates.empty(), c.gone) << c.time << " " << c.ship.x;
        EXPECT_EQ(ch.ammo_pickups.size(), c.taken ? 1u : 0u) << c.time << " " << c.ship.x;
    }
}

TEST(Crates, FirstTouchingShipInIdOrderTakesIt) {
    Scene s;
    // Ids 40, 12, 33 and 19 sit at x = 0, 0.1, 0.15 and 0.2 (id % 5 times 0.05), all touching the
    // first crate. Id 12, the lowest, takes it even though 40 sits on its centre, and the crate at
    // (50, 50) stays.
    for (std::uint32_t id : {40u, 12u, 33u, 19u}) s.ship(id, {0.05f * static_cast<float>(id % 5), 0.0f});
    s.world.ammo_crates.push_back({{0.0f, 0.0f}, 1.0f, 50.0f});
    s.world.ammo_crates.push_back({{50.0f, 50.0f}, 1.0f, 50.0f});
    auto ch = s.step();
    ASSERT_EQ(ch.ammo_pickups.size(), 1u);
    EXPECT_EQ(ch.ammo_pickups[0], pid(12));
    ASSERT_EQ(s.world.ammo_crates.size(), 1u);
    EXPECT_EQ(s.world.ammo_crates[0].pos, (Vec2{50.0f, 50.0f}));
}

TEST(ActiveEffects, CountDownAndRemoval) {
    ActiveEffects fx;
    // Each update takes DT from every slot. A player stays only while some slot is still above
    // zero, so 1.5 DT survives one update with 0.5 DT left, while time 0 drops its player at once.
    fx.effects[pid(1)][0] = {DT * 1.5f, 2.0f};  // runs one more step
    fx.effects[pid(2)][3] = {0.0f, 9.0f};       // set with time 0: never active
    fx.effects[pid(3)][4] = {10.0f, 250.0f};
    powerup::active_effects::update(fx);
    EXPECT_TRUE(fx.effects.contains(pid(1)));
    EXPECT_FALSE(fx.effects.contains(pid(2)));
    EXPECT_EQ(fx.effects.at(pid(3))[4].time, 10.0f - DT);
    EXPECT_EQ(fx.effects.at(pid(3))[0].time, -DT);  // run-out slots keep counting below zero
    powerup::active_effects::update(fx);
    EXPECT_FALSE(fx.effects.contains(pid(1)));
    // The second remove_player on an id already gone must leave the map unchanged, and here it
    // ends empty.
    powerup::active_effects::remove_player(fx, pid(3));
    powerup::active_effects::remove_player(fx, pid(3));
    EXPECT_TRUE(fx.effects.empty());
}

}  // namespace
