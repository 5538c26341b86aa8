/*
 * Declares the records of the special-areas section and how each one is read. Every struct lists
 * its fields in a `fields` tuple under the names used in the file. `required` marks the fields
 * that must be written, and `field` marks those that may be left at the default shown.
 * SpecialAreaConfig gathers plain areas, portals with their outgoing links, and effect zones, and
 * keeps a set of default colours beside the portals and beside the effect zones. A portal link
 * names its target by position in `portals`, so reordering that list changes where links lead.
 */
#pragma once
// The `special_areas` section: plain coloured areas, portals with their
// links, and effect zones, with the colours of those that give none.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <tuple>
#include <vector>

#include "utils/fields.hpp"
#include "utils/vec2.hpp"
#include "world/colour.hpp"
#include "world/powerup/active_effects.hpp"
#include "world/special_area.hpp"
#include "world/team.hpp"

namespace skarvelons::rules::config::special_areas {

using world::powerup::active_effects::Effect;
using world::special_area::SpecialArea;

// Quarter turns applied to a ship passing through a portal.
enum class Rotation : std::uint8_t { D0, D90, D180, D270 };

// One way out of a portal. Only `index` must be written; the rest default to D0, no flips, vel_scl
// {1, 1} and vel_off {0, 0}.
struct PortalLink {
    std::uint64_t index = 0;  // the target portal's position in `portals`
    Rotation rotation = Rotation::D0;
    bool flip_x = false;
    bool flip_y = false;
    utils::Vec2 vel_scl{1.0f, 1.0f};
    utils::Vec2 vel_off{0.0f, 0.0f};

    // Defaulted equality compares every member, so two links match only when all six fields agree.
    friend bool operator==(const PortalLink&, const PortalLink&) = default;

    static constexpr std::string_view type_name = "PortalLink";
    static constexpr auto fields = std::tuple{
        utils::fields::required("index", &PortalLink::index),
        utils::fields::field("rotation", &PortalLink::rotation),
        utils::fields::field("flip_x", &PortalLink::flip_x),
        utils::fields::field("flip_y", &PortalLink::flip_y),
        utils::fields::field("vel_scl", &PortalLink::vel_scl),
        utils::fields::field("vel_off", &PortalLink::vel_off),
    };
};

// A portal needs only its two points. With `out` empty it has no links of its own, which is one of
// the roles PortalDefaultColours distinguishes.
struct Portal {
    utils::Vec2 p0;
    utils::Vec2 p1;
    // The links keep their written order, and an empty list is allowed because `out` is not
    // required.
    std::vector<PortalLink> out;
    std::optional<world::ColourAlpha> colour;     // none: the default for its role
    std::optional<world::team::TeamId> team_only;  // only that team's ships pass

    friend bool operator==(const Portal&, const Portal&) = default;

    static constexpr std::string_view type_name = "Portal";
    static constexpr auto fields = std::tuple{
        utils::fields::required("p0", &Portal::p0),
        utils::fields::required("p1", &Portal::p1),
        utils::fields::field("out", &Portal::out),
        utils::fields::field("colour", &Portal::colour),
        utils::fields::field("team_only", &Portal::team_only),
    };
};

// These are used for portals whose `colour` is unset, chosen by the portal's role. All three share
// the fourth component 95 and differ only in the first three.
struct PortalDefaultColours {
    world::ColourAlpha source{255, 127, 0, 95};        // a target without links of its own
    world::ColourAlpha sink{0, 127, 255, 95};          // links of its own, no target
    world::ColourAlpha bidirectional{127, 0, 255, 95};  // both

    friend bool operator==(const PortalDefaultColours&, const PortalDefaultColours&) = default;

    static constexpr std::string_view type_name = "PortalDefaultColours";
    static constexpr auto fields = std::tuple{
        utils::fields::field("source", &PortalDefaultColours::source),
        utils::fields::field("sink", &PortalDefaultColours::sink),
        utils::fields::field("bidirectional", &PortalDefaultColours::bidirectional),
    };
};

// An effect zone needs four fields: p0, p1, effect and time. Only power and colour may be omitted.
struct EffectZone {
    utils::Vec2 p0;
    utils::Vec2 p1;
    // Speed is only the in-memory default; because `effect` is required, a zone read from a file
    // always names its effect.
    Effect effect = Effect::Speed;
    float time = 0.0f;                        // seconds the effect lingers after leaving
    std::optional<float> power;               // none: the events value for the effect
    std::optional<world::ColourAlpha> colour;  // none: the default for the effect

    friend bool operator==(const EffectZone&, const EffectZone&) = default;

    static constexpr std::string_view type_name = "EffectZone";
    static constexpr auto fields = std::tuple{
        utils::fields::required("p0", &EffectZone::p0),
        utils::fields::required("p1", &EffectZone::p1),
        utils::fields::required("effect", &EffectZone::effect),
        utils::fields::required("time", &EffectZone::time),
        utils::fields::field("power", &EffectZone::power),
        utils::fields::field("colour", &EffectZone::colour),
    };
};

// Holds one colour for each Effect that `of` handles. The member for Regeneration is named
// `regen`, and the file uses the same key.
struct EffectZoneDefaultColours {
    world::ColourAlpha speed{47, 127, 31, 127};
    world::ColourAlpha reload{127, 95, 23, 127};
    world::ColourAlpha regen{127, 63, 111, 127};
    world::ColourAlpha damage{127, 47, 35, 127};
    world::ColourAlpha forcefield{31, 95, 127, 127};

    // The colour for a zone of this effect.
    const world::ColourAlpha& of(Effect effect) const;

    friend bool operator==(const EffectZoneDefaultColours&, const EffectZoneDefaultColours&) = default;

    static constexpr std::string_view type_name = "EffectZoneDefaultColours";
    static constexpr auto fields = std::tuple{
        utils::fields::field("speed", &EffectZoneDefaultColours::speed),
        utils::fields::field("reload", &EffectZoneDefaultColours::reload),
        utils::fields::field("regen", &EffectZoneDefaultColours::regen),
        utils::fields::field("damage", &EffectZoneDefaultColours::damage),
        utils::fields::field("forcefield", &EffectZoneDefaultColours::forcefield),
    };
};

// Every field is optional, so an absent section gives no areas, no portals and no effect zones,
// along with the default colours above.
struct SpecialAreaConfig {
    std::vector<SpecialArea> areas;
    std::vector<Portal> portals;
    PortalDefaultColours portal_default_colours;
    std::vector<EffectZone> effect_zones;
    EffectZoneDefaultColours effect_zone_default_colours;

    // Member-wise equality compares the lists in order: the same portals written in another order
    // compare unequal.
    friend bool operator==(const SpecialAreaConfig&, const SpecialAreaConfig&) = default;

    static constexpr std::string_view type_name = "SpecialAreas";
    static constexpr auto fields = std::tuple{
        utils::fields::field("areas", &SpecialAreaConfig::areas),
        utils::fields::field("portals", &SpecialAreaConfig::portals),
        utils::fields::field("portal_default_colours", &SpecialAreaConfig::portal_default_colours),
        utils::fields::field("effect_zones", &SpecialAreaConfig::effect_zones),
        utils::fields::field("effect_zone_default_colours", &SpecialAreaConfig::effect_zone_default_colours),
    };
};

}  // namespace skarvelons::rules::config::special_areas

// Gives utils::fields the written names of Rotation. The array positions follow the order of the
// enumerators, with D0 first, so the two must change together.
template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::rules::config::special_areas::Rotation> {
    static constexpr std::string_view type_name = "Rotation";
    static constexpr std::array<std::string_view, 4> names{"D0", "D90", "D180", "D270"};
};
