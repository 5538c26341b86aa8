/*
 * Checks how the events record is read. Every key takes its default when the record is empty or
 * the key is absent, each written key lands in its own field, and bad keys, variants or ranges
 * give positioned errors. ammo_count is read as a float and converted to a whole round count, so
 * the tests pin that conversion for infinities, NaN, negatives, fractions and values past the
 * 32-bit range. Texts are built with parse and error_of, which place the extra keys after the two
 * required ones.
 */
#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "parse.hpp"

namespace {
using namespace skarvelons::rules::config::events;
using skarvelons::world::player::ammo_count::AmmoCount;
using config_test::error_of;
using config_test::parse;

// An empty Events() record and a missing events key must give equal configs, and both must hold
// the default values listed below.
TEST(EventsConfig, EmptyRecordAndMissingKeyGiveTheDefaults) {
    auto empty = parse("events: Events()");
    auto missing = parse("");
    ASSERT_TRUE(empty && missing);
    const EventConfig& e = empty->events;
    EXPECT_EQ(e, missing->events);
    EXPECT_EQ(e.player_spawn_radius, 32.0f);
    EXPECT_EQ(e.ammo_count, AmmoCount(100));
    EXPECT_EQ(e.ammo_crate_supply_range, (std::pair<std::uint32_t, std::uint32_t>{50, 75}));
    EXPECT_EQ(e.ammo_crate_period, 30.0f);
    EXPECT_EQ(e.powerup_period, 60.0f);
    EXPECT_EQ(e.item_spawn_radius, 40.0f);
    EXPECT_EQ(e.player_ammo_crate_spawn_separation_radius, 4.0f);
    EXPECT_EQ(e.player_powerup_spawn_separation_radius, 4.0f);
    EXPECT_EQ(e.allowed_powerups,
              (std::vector<PowerupType>{PowerupType::Speed, PowerupType::Reload, PowerupType::Health,
                                        PowerupType::Damage, PowerupType::Forcefield,
                                        PowerupType::Teleportation}));
    EXPECT_EQ(e.effect_time, 30.0f);
    EXPECT_EQ(e.powerup_effect_reduction, EffectReduction::Stack);
    EXPECT_EQ(e.speed_mul, 1.375f);
    EXPECT_EQ(e.reload_mul, 1.5f);
    EXPECT_EQ(e.regen_mul, 2.0f);
    EXPECT_EQ(e.damage_mul, 1.5f);
    EXPECT_EQ(e.forcefield_strength, 250.0f);
    EXPECT_EQ(e.health_powerup_health_increase, 25.0f);
}

// Each pair is an ammo_count text and the resulting count. Fractions are truncated: 12.9 gives 12
// and 0.5 gives 0. Negatives, NaN and -inf give 0. Only inf gives 4294967295, while large finite
// values such as 1e12 and 4294967295 itself give 4294967294.
TEST(EventsConfig, AmmoCountIsReadAsAFloat) {
    const std::vector<std::pair<std::string, std::uint32_t>> cases = {
        {"inf", 4294967295u},  {"4294967295", 4294967294u}, {"1e12", 4294967294u},
        {"4294967294", 4294967294u}, {"-5", 0u},            {"NaN", 0u},
        {"-inf", 0u},          {"0", 0u},                   {"12.9", 12u},
        {"100", 100u},         {"0.5", 0u},                 {"1_0", 0u},
    };
    for (const auto& [text, rounds] : cases) {
        auto r = parse("events: (ammo_count: " + text + ")");
        // Underscore digit separators are refused in this float, so 1_0 is an error rather than
        // ten.
        if (text == "1_0") {
            ASSERT_FALSE(r);
            // The prefix "invalid config file: " has its own ": " at index 19, so searching from
            // 21 skips it. The search then finds the ": " after line:column, leaving only the
            // message.
            EXPECT_EQ(r.error().substr(r.error().find(": ", 21) + 2), "Unexpected underscore in float");
            continue;
        }
        ASSERT_TRUE(r) << text << ": " << r.error();
        EXPECT_EQ(r->events.ammo_count.value, rounds) << text;
    }
}

// Values are kept exactly as written, with no checking. Duplicate powerups stay, an integer is
// read as a float multiplier, and a negative spawn radius passes.
TEST(EventsConfig, KeysAsWritten) {
    auto r = parse(
        "events: (ammo_crate_supply_range: (10, 10), allowed_powerups: [Health, Health, Speed], "
        "powerup_effect_reduction: Extend, speed_mul: 2, player_spawn_radius: -1)");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->events.ammo_crate_supply_range, (std::pair<std::uint32_t, std::uint32_t>{10, 10}));
    EXPECT_EQ(r->events.allowed_powerups,
              (std::vector<PowerupType>{PowerupType::Health, PowerupType::Health, PowerupType::Speed}));
    EXPECT_EQ(r->events.powerup_effect_reduction, EffectReduction::Extend);
    EXPECT_EQ(r->events.speed_mul, 2.0f);
    EXPECT_EQ(r->events.player_spawn_radius, -1.0f);

    // An empty allowed_powerups list stays empty instead of falling back to the default list. A
    // reversed supply range such as (75, 50) is also accepted unchanged.
    auto none = parse("events: (allowed_powerups: [], ammo_crate_supply_range: (75, 50))");
    ASSERT_TRUE(none);
    EXPECT_TRUE(none->events.allowed_powerups.empty());
    EXPECT_EQ(none->events.ammo_crate_supply_range.first, 75u);
}

// Columns are counted in the full one-line text built by parse, so they include the required keys
// that come before the events record.
TEST(EventsConfig, Errors) {
    const std::string at = "invalid config file: 1:";
    // The supply range is a pair of 32-bit unsigned values. -1 fails as "Expected integer", and
    // 4294967296 is one past the largest allowed value.
    EXPECT_EQ(error_of("events: (ammo_crate_supply_range: (10, -1))"), at + "136: Expected integer");
    EXPECT_EQ(error_of("events: (ammo_crate_supply_range: (10, 4294967296))"),
              at + "146: Integer is out of bounds");
    EXPECT_EQ(error_of("events: (allowed_powerups: [Shield])"),
              at + "131: Unexpected variant named `Shield` in enum `PowerupType`, expected one of "
                   "`Speed`, `Reload`, `Health`, `Damage`, `Forcefield`, `Teleportation` instead");
    EXPECT_EQ(error_of("events: (powerup_effect_reduction: Add)"),
              at + "135: Unexpected variant named `Add` in enum `EffectReduction`, expected either "
                   "`Extend` or `Stack` instead");
    EXPECT_EQ(error_of("events: (speed: 1)"),
              at + "111: Unexpected field named `speed` in `Events`, expected one of "
                   "`player_spawn_radius`, `ammo_count`, `ammo_crate_supply_range`, `ammo_crate_period`, "
                   "`powerup_period`, `item_spawn_radius`, `player_ammo_crate_spawn_separation_radius`, "
                   "`player_powerup_spawn_separation_radius`, `allowed_powerups`, `effect_time`, "
                   "`powerup_effect_reduction`, `speed_mul`, `reload_mul`, `regen_mul`, `damage_mul`, "
                   "`forcefield_strength`, `health_powerup_health_increase` instead");
    EXPECT_EQ(error_of("events: (speed_mul: 1, speed_mul: 1)"),
              at + "129: Unexpected duplicate field `speed_mul` in `Events`");
    // The record name, when given, must be exactly Events.
    EXPECT_EQ(error_of("events: Event()"), at + "110: Expected struct `Events` but found `Event`");
}

}  // namespace

namespace {

// Each key gets a distinct value, so any key read into the wrong field shows up as a mismatch.
TEST(EventsConfig, EveryKeyIsReadIntoItsField) {
    auto parsed = parse(
        "events: Events(player_spawn_radius: 1.5, ammo_count: 7, ammo_crate_supply_range: (3, 4), "
        "ammo_crate_period: 2.5, powerup_period: 3.5, item_spawn_radius: 4.5, "
        "player_ammo_crate_spawn_separation_radius: 5.5, player_powerup_spawn_separation_radius: 6.5, "
        "allowed_powerups: [Health], effect_time: 7.5, powerup_effect_reduction: Extend, speed_mul: 8.5, "
        "reload_mul: 9.5, regen_mul: 10.5, damage_mul: 11.5, forcefield_strength: 12.5, "
        "health_powerup_health_increase: 13.5)");
    ASSERT_TRUE(parsed);
    const EventConfig& s = parsed->events;
    EXPECT_EQ(s.player_spawn_radius, 1.5f);
    EXPECT_EQ(s.ammo_count, AmmoCount(7));
    EXPECT_EQ(s.ammo_crate_supply_range.first, 3u);
    EXPECT_EQ(s.ammo_crate_supply_range.second, 4u);
    EXPECT_EQ(s.ammo_crate_period, 2.5f);
    EXPECT_EQ(s.powerup_period, 3.5f);
    EXPECT_EQ(s.item_spawn_radius, 4.5f);
    EXPECT_EQ(s.player_ammo_crate_spawn_separation_radius, 5.5f);
    EXPECT_EQ(s.player_powerup_spawn_separation_radius, 6.5f);
    EXPECT_EQ(s.allowed_powerups, std::vector<PowerupType>{PowerupType::Health});
    EXPECT_EQ(s.effect_time, 7.5f);
    EXPECT_EQ(s.powerup_effect_reduction, EffectReduction::Extend);
    EXPECT_EQ(s.speed_mul, 8.5f);
    EXPECT_EQ(s.reload_mul, 9.5f);
    EXPECT_EQ(s.regen_mul, 10.5f);
    EXPECT_EQ(s.damage_mul, 11.5f);
    EXPECT_EQ(s.forcefield_strength, 12.5f);
    EXPECT_EQ(s.health_powerup_health_increase, 13.5f);
}

}  // namespace
