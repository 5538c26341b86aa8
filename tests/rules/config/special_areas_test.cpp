/*
 * Checks that the special_areas config section reads into its areas, portals and effect zones and
 * their default colour tables. It also checks that wrong input fails with an exact message at an
 * exact place. Each test feeds a text to the shared parse helper and inspects the special_areas
 * value it returns. The error tests compare error_of for a text with error_at, which builds the
 * expected error from the same text, a piece of it to locate, and the message.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "parse.hpp"

namespace {
using namespace skarvelons::rules::config::special_areas;
using skarvelons::utils::Vec2;
using skarvelons::world::ColourAlpha;
using skarvelons::world::team::TeamId;
using config_test::error_at;
using config_test::error_of;
using config_test::parse;

// Both an absent section and an empty SpecialAreas() must give equal values, so no default depends
// on whether the section is written at all.
TEST(SpecialAreasConfig, Defaults) {
    auto missing = parse("");
    auto empty = parse("special_areas: SpecialAreas()");
    ASSERT_TRUE(missing && empty);
    const auto& s = missing->special_areas;
    EXPECT_EQ(s, empty->special_areas);
    EXPECT_TRUE(s.areas.empty() && s.portals.empty() && s.effect_zones.empty());
    EXPECT_EQ(s.portal_default_colours.source, ColourAlpha(255, 127, 0, 95));
    EXPECT_EQ(s.portal_default_colours.sink, ColourAlpha(0, 127, 255, 95));
    EXPECT_EQ(s.portal_default_colours.bidirectional, ColourAlpha(127, 0, 255, 95));
    const auto& z = s.effect_zone_default_colours;
    EXPECT_EQ(z.speed, ColourAlpha(47, 127, 31, 127));
    EXPECT_EQ(z.reload, ColourAlpha(127, 95, 23, 127));
    EXPECT_EQ(z.regen, ColourAlpha(127, 63, 111, 127));
    EXPECT_EQ(z.damage, ColourAlpha(127, 47, 35, 127));
    EXPECT_EQ(z.forcefield, ColourAlpha(31, 95, 127, 127));
    // of maps an Effect to its field in the default table, and the name need not match:
    // Regeneration picks regen.
    EXPECT_EQ(z.of(Effect::Regeneration), z.regen);
    EXPECT_EQ(z.of(Effect::Forcefield), z.forcefield);
}

// Uses the full type names (SpecialAreas, Portal, PortalLink and so on) that the later tests leave
// out.
TEST(SpecialAreasConfig, TheExampleSection) {
    auto r = parse(
        "special_areas: SpecialAreas(areas: [SpecialArea(pos: (-4.0, -4.0), size: (8.0, 2.0), colour: "
        "((255, 255, 255, 60)))], portals: [Portal(p0: (-20.0, -2.0), p1: (-18.0, 2.0), out: "
        "[PortalLink(index: 1, rotation: D180)]), Portal(p0: (18.0, -2.0), p1: (20.0, 2.0))], effect_zones: "
        "[EffectZone(p0: (-2.0, 10.0), p1: (2.0, 14.0), effect: Speed, time: 1.0)])");
    // Streaming r.error() prints the parser's message when the parse fails, so a failure shows
    // why.
    ASSERT_TRUE(r) << r.error();
    const auto& s = r->special_areas;
    ASSERT_EQ(s.areas.size(), 1u);
    EXPECT_EQ(s.areas[0].pos, (Vec2{-4, -4}));
    EXPECT_EQ(s.areas[0].size, (Vec2{8, 2}));
    EXPECT_EQ(s.areas[0].colour, ColourAlpha(255, 255, 255, 60));
    ASSERT_EQ(s.portals.size(), 2u);
    ASSERT_EQ(s.portals[0].out.size(), 1u);
    EXPECT_EQ(s.portals[0].out[0].index, 1u);
    EXPECT_EQ(s.portals[0].out[0].rotation, Rotation::D180);
    EXPECT_TRUE(s.portals[1].out.empty());
    // Optional fields that are left out stay unset: no default colour is copied into the portal or
    // the zone.
    EXPECT_FALSE(s.portals[1].colour.has_value());
    EXPECT_FALSE(s.portals[1].team_only.has_value());
    ASSERT_EQ(s.effect_zones.size(), 1u);
    EXPECT_EQ(s.effect_zones[0].effect, Effect::Speed);
    EXPECT_EQ(s.effect_zones[0].time, 1.0f);
    EXPECT_FALSE(s.effect_zones[0].power.has_value());
    EXPECT_FALSE(s.effect_zones[0].colour.has_value());
}

// Writes every struct as an unnamed tuple, wraps optional values in Some(...), and names only one
// entry of each default-colour table.
TEST(SpecialAreasConfig, LinksZonesAndDefaultColours) {
    auto r = parse(
        "special_areas: (portals: [(p0: (0, 0), p1: (1, 1), out: [(index: 0)], colour: Some(((1, 2, 3, 4))), "
        "team_only: Some(TeamId(9)))], portal_default_colours: (sink: ((9, 9, 9, 9))), effect_zones: [(p0: "
        "(0, 0), p1: (1, 1), effect: Forcefield, time: 2, power: Some(10))], effect_zone_default_colours: "
        "(damage: ((1, 1, 1, 1))))");
    ASSERT_TRUE(r) << r.error();
    const auto& s = r->special_areas;
    const auto& link = s.portals[0].out[0];
    // A link that gives only its index takes D0 rotation, no flips, a unit velocity scale and a
    // zero velocity offset.
    EXPECT_EQ(link.rotation, Rotation::D0);
    EXPECT_FALSE(link.flip_x || link.flip_y);
    EXPECT_EQ(link.vel_scl, (Vec2{1, 1}));
    EXPECT_EQ(link.vel_off, (Vec2{0, 0}));
    EXPECT_EQ(s.portals[0].colour, ColourAlpha(1, 2, 3, 4));
    EXPECT_EQ(s.portals[0].team_only, TeamId(9));
    EXPECT_EQ(s.portal_default_colours.sink, ColourAlpha(9, 9, 9, 9));
    // Naming only sink leaves the other entries at their defaults, so a partial table overrides
    // field by field.
    EXPECT_EQ(s.portal_default_colours.source, ColourAlpha(255, 127, 0, 95));
    // The integer 10 written for power is read as the float 10.0, as time: 2 was read for time.
    EXPECT_EQ(s.effect_zones[0].power, 10.0f);
    EXPECT_EQ(s.effect_zone_default_colours.damage, ColourAlpha(1, 1, 1, 1));
    EXPECT_EQ(s.effect_zone_default_colours.speed, ColourAlpha(47, 127, 31, 127));
}

TEST(SpecialAreasConfig, Errors) {
    // after defaults to true and is passed through to error_at; the cases that pass false are the
    // ones where the error sits at the token itself, such as -1.
    const auto check = [](const std::string& extra, const std::string& needle, const std::string& message,
                          bool after = true) { EXPECT_EQ(error_of(extra), error_at(extra, needle, message, after)); };
    check("special_areas: (portals: [(p0: (0, 0))])", "(0, 0)", "Unexpected missing field `p1` in `Portal`");
    check("special_areas: (portals: [(p0: (0, 0), p1: (0, 0), color: None)])", "color",
          "Unexpected field named `color` in `Portal`, expected one of `p0`, `p1`, `out`, `colour`, "
          "`team_only` instead");
    check("special_areas: (portals: [(p0: (0, 0), p0: (0, 0))])", "p0: (0, 0), p0",
          "Unexpected duplicate field `p0` in `Portal`");
    check("special_areas: (portals: [(p0: (0, 0), p1: (0, 0), out: [(rotation: D90)])])", "D90",
          "Unexpected missing field `index` in `PortalLink`");
    check("special_areas: (portals: [(p0: (0, 0), p1: (0, 0), out: [(index: 0, rotation: D45)])])", "D45",
          "Unexpected variant named `D45` in enum `Rotation`, expected one of `D0`, `D90`, `D180`, `D270` instead");
    // index is unsigned, so the minus sign fails as a non-integer rather than as an out-of-range
    // value.
    check("special_areas: (portals: [(p0: (0, 0), p1: (0, 0), out: [(index: -1)])])", "-1", "Expected integer",
          false);
    // The integer read stops at 1, so the parser then finds .5 where it expects a comma or the
    // closing bracket.
    check("special_areas: (portals: [(p0: (0, 0), p1: (0, 0), out: [(index: 1.5)])])", "index: 1",
          "Expected comma");
    check("special_areas: (effect_zones: [(p0: (0, 0), p1: (0, 0), time: 1)])", "time: 1",
          "Unexpected missing field `effect` in `EffectZone`");
    check("special_areas: (effect_zones: [(p0: (0, 0), p1: (0, 0), effect: Speed)])", "Speed",
          "Unexpected missing field `time` in `EffectZone`");
    check("special_areas: (effect_zones: [(p0: (0, 0), p1: (0, 0), effect: Shield, time: 1)])", "Shield",
          "Unexpected variant named `Shield` in enum `Effect`, expected one of `Speed`, `Reload`, "
          "`Regeneration`, `Damage`, `Forcefield` instead");
    check("special_areas: (areas: [(pos: (0, 0), size: (1, 1))])", "(1, 1)",
          "Unexpected missing field `colour` in `SpecialArea`");
    // Each colour channel is one byte, so 256 overflows it while 255 would be accepted.
    check("special_areas: (areas: [(pos: (0, 0), size: (1, 1), colour: ((1, 2, 3, 256)))])", "256",
          "Integer is out of bounds");
}

}  // namespace
