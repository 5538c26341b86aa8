/*
 * Tests the effect controller, which turns power-up pick-ups, zone contact and handicaps into
 * PlayerEffect events. The tests run on a one-ship Sim at 240 steps per second of simulated time.
 * They cover the Extend and Stack reductions, how a handicap combines with a power-up and survives
 * death, zone lingering, dropping entries for players that are gone or idle, and the handicap name
 * table.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "support/world_builder.hpp"
#include "world/event/apply.hpp"
#include "world/event/effect_controller.hpp"
#include "world/powerup/effects.hpp"
#include "world/time_step.hpp"

namespace {
using namespace skarvelons;
using namespace skarvelons::world;
using namespace skarvelons::world::event;
using namespace skarvelons::world::event::effect_controller;
using test::pid;
// Handicaps, and zone effects held while inside a zone, carry infinite time.
constexpr float INF = std::numeric_limits<float>::infinity();

// A world with one ship, stepped the way the server steps it: the world's
// own countdown, then the controller's events applied.
struct Sim {
    // A 100 by 100 world holding a single ship, pid(1), at the origin.
    World world = test::world_of_size(100, 100);
    EffectController controller;
    explicit Sim(EffectReduction r) : controller(r) { world.players[pid(1)] = test::ship_at({0, 0}); }

    // std::get throws if the controller ever sends another kind of event, which fails the test.
    std::vector<PlayerEffect> step() {
        powerup::active_effects::update(world.effects);
        std::vector<PlayerEffect> out;
        for (const WorldEvent& e : controller.update(world)) {
            apply_event(world, e);
            out.push_back(std::get<PlayerEffect>(e));
        }
        return out;
    }
    // Steps until `seconds` have passed, returning every event.
    std::vector<PlayerEffect> run(float seconds) {
        std::vector<PlayerEffect> all;
        // For example, 20 seconds becomes 4800 steps; rounding keeps values like 4.9 s (1176
        // steps) exact.
        const int steps = static_cast<int>(std::lround(seconds * 240.0f));
        for (int i = 0; i < steps; ++i) {
            auto e = step();
            all.insert(all.end(), e.begin(), e.end());
        }
        return all;
    }
    EffectInfo slot(Effect e) const {
        auto it = world.effects.effects.find(pid(1));
        // A player without an entry reads as a default EffectInfo. Slots are indexed by the
        // effect's enum value.
        return it == world.effects.effects.end() ? EffectInfo{} : it->second[static_cast<std::size_t>(e)];
    }
};

// With Extend, a second pick-up adds its time to what is left and replaces the power: 30 - 20 = 10
// seconds left, plus 30, gives 40.
TEST(EffectController, ExtendAddsTimeAndReplacesThePower) {
    Sim r(EffectReduction::Extend);
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 1.375f);
    auto first = r.step();
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].info, (EffectInfo{30.0f, 1.375f}));
    EXPECT_TRUE(first[0].show);
    EXPECT_TRUE(r.run(20.0f).empty());  // running down sends nothing
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 2.0f);
    auto second = r.step();
    ASSERT_EQ(second.size(), 1u);
    EXPECT_NEAR(second[0].info.time, 40.0f, 0.01f);  // 10 s left plus 30, not the product of powers
    EXPECT_EQ(second[0].info.power, 2.0f);
    // It ends with one event and no entry afterwards; the world's slot ran out in the same step.
    auto rest = r.run(41.0f);
    ASSERT_EQ(rest.size(), 0u);
    EXPECT_FALSE(r.slot(Effect::Speed).time > 0.0f);
    EXPECT_TRUE(r.controller.infos().empty());
    // After the old time ran below 0 a pick-up gives exactly the effect time.
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 1.375f);
    // Once the old time is over, nothing is added to the new 30 seconds.
    EXPECT_EQ(r.controller.infos().at(pid(1))[0].extend.time, 30.0f);
}

// With Stack, Speed powers multiply while Forcefield powers add: 250 + 250 = 500.
TEST(EffectController, StackMultipliesAndTheForcefieldAdds) {
    Sim r(EffectReduction::Stack);
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 1.375f);
    r.controller.take_powerup(pid(1), Effect::Forcefield, 30.0f, 250.0f);
    r.controller.take_powerup(pid(1), Effect::Forcefield, 30.0f, 250.0f);
    r.step();
    EXPECT_EQ(r.slot(Effect::Forcefield).power + 0.0f, 500.0f);
    r.run(10.0f);
    // Ten seconds after the first pick-up the second gives 1.375 * 1.375 = 1.890625. The time
    // shown is the longer remaining one, 30.
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 1.375f);
    auto both = r.step();
    ASSERT_EQ(both.size(), 1u);
    EXPECT_EQ(both[0].info.power, 1.375f * 1.375f);
    EXPECT_NEAR(both[0].info.time, 30.0f, 1e-4f);  // the longest remaining time
    // The first one ends: one event, shown (the unhandicapped power changed).
    auto end = r.run(21.0f);
    // The first pick-up ends at 30 seconds, inside the next 21-second run; the power falls back to
    // a single 1.375.
    ASSERT_EQ(end.size(), 1u);
    EXPECT_EQ(end[0].info.power, 1.375f);
    EXPECT_TRUE(end[0].show);
}

TEST(EffectController, HandicapAloneAndWithAPowerup) {
    Sim r(EffectReduction::Stack);
    ASSERT_TRUE(r.controller.set_underpower(pid(1), underpower::UnderpowerEffect::Speed, 0.5f).has_value());
    auto set = r.step();
    ASSERT_EQ(set.size(), 1u);
    EXPECT_EQ(set[0].info, (EffectInfo{INF, 0.5f}));
    EXPECT_FALSE(set[0].show);
    EXPECT_TRUE(r.run(1.0f).empty());
    r.controller.take_powerup(pid(1), Effect::Speed, 30.0f, 1.375f);
    auto taken = r.step();
    ASSERT_EQ(taken.size(), 1u);
    EXPECT_EQ(taken[0].info, (EffectInfo{INF, 0.6875f}));
    EXPECT_TRUE(taken[0].show);
    // A death keeps the handicap alone.
    r.controller.clear_player(pid(1));
    // clear_player drops the pick-up, but the handicap's power and infinite time are sent again.
    auto died = r.step();
    ASSERT_EQ(died.size(), 1u);
    EXPECT_EQ(died[0].info, (EffectInfo{INF, 0.5f}));
    // Handicaps that are not finite numbers never reach the controller.
    for (float bad : {std::nanf(""), INF, -INF}) {
        // Each refused value leaves the stored handicap unchanged.
        EXPECT_FALSE(r.controller.set_underpower(pid(1), underpower::UnderpowerEffect::Speed, bad).has_value());
    }
    EXPECT_EQ(r.controller.infos().at(pid(1))[0].underpower, 0.5f);
}

TEST(EffectController, DeathEndsARunningPickup) {
    Sim r(EffectReduction::Extend);
    r.controller.take_powerup(pid(1), Effect::Damage, 30.0f, 1.5f);
    r.step();
    // A death during an Extend pick-up ends it with an all-zero info event.
    r.controller.clear_player(pid(1));
    auto e = r.step();
    ASSERT_EQ(e.size(), 1u);
    // Zero time and zero power mark the end of the effect.
    EXPECT_EQ(e[0].info, (EffectInfo{0.0f, 0.0f}));
}

TEST(EffectController, ZoneStaysSilentInsideAndLingersOnLeaving) {
    Sim r(EffectReduction::Stack);
    std::vector<PlayerEffect> all;
    // Touching the zone on every step for one second sends a single event on entry and nothing
    // while the ship stays.
    for (int i = 0; i < 240; ++i) {
        r.controller.touch_zone(pid(1), Effect::Reload, 5.0f, 3.0f);
        auto e = r.step();
        all.insert(all.end(), e.begin(), e.end());
    }
    ASSERT_EQ(all.size(), 1u);
    EXPECT_EQ(all[0].info, (EffectInfo{INF, 3.0f}));
    // The first step without a touch sends the linger time of 5 seconds at the same power.
    auto left = r.step();
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].info, (EffectInfo{5.0f, 3.0f}));
    EXPECT_TRUE(r.run(4.9f).empty());
    EXPECT_EQ(r.slot(Effect::Reload).power, 3.0f);
    // 4.9 + 0.2 seconds passes the 5-second linger, so both the world slot and the controller
    // entry are gone.
    r.run(0.2f);
    EXPECT_FALSE(r.slot(Effect::Reload).time > 0.0f);
    EXPECT_TRUE(r.controller.infos().empty());
}

TEST(EffectController, EntriesOfRemovedOrIdlePlayersGoWithoutEvents) {
    Sim r(EffectReduction::Stack);
    r.controller.get_all_controller_info(pid(1));  // listing the handicaps creates an entry
    // An entry with nothing running is removed during update without sending an event.
    EXPECT_TRUE(r.step().empty());
    EXPECT_TRUE(r.controller.infos().empty());
    // A player absent from the world has its entry removed without events.
    r.controller.take_powerup(pid(9), Effect::Speed, 30.0f, 2.0f);  // not in the world
    EXPECT_TRUE(r.step().empty());
    EXPECT_TRUE(r.controller.infos().empty());
}

// Names parse only in exact lower case. "regen" and "regeneration" both give Regeneration, while
// name() returns the short form.
TEST(Underpower, Names) {
    using underpower::UnderpowerEffect;
    EXPECT_EQ(underpower::try_from("speed"), UnderpowerEffect::Speed);
    EXPECT_EQ(underpower::try_from("reload"), UnderpowerEffect::Reload);
    EXPECT_EQ(underpower::try_from("regen"), UnderpowerEffect::Regeneration);
    EXPECT_EQ(underpower::try_from("regeneration"), UnderpowerEffect::Regeneration);
    EXPECT_EQ(underpower::try_from("damage"), UnderpowerEffect::Damage);
    // Case differences, a trailing space, an empty string and forcefield, which has no handicap,
    // are all refused.
    for (const char* bad : {"Speed", "SPEED", "forcefield", "", "regen "}) EXPECT_EQ(underpower::try_from(bad), std::nullopt);
    EXPECT_EQ(underpower::name(UnderpowerEffect::Regeneration), "regen");
}

}  // namespace
