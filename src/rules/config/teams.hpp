#pragma once
// The `teams` and `flags` sections, and the colour choices of team bases,
// occupation zones and flags.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/arc_str.hpp"
#include "utils/fields.hpp"
#include "utils/vec2.hpp"
#include "world/colour.hpp"
#include "world/team.hpp"

namespace skarvelons::rules::config {

namespace colour_choice {

struct Default {
    friend bool operator==(const Default&, const Default&) = default;
    static constexpr std::string_view variant_name = "Default";
    static constexpr auto fields = std::tuple{};
};

struct Custom {
    world::ColourAlpha colour;
    friend bool operator==(const Custom&, const Custom&) = default;
    static constexpr std::string_view variant_name = "Custom";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Custom::colour)};
};

struct CustomAlpha {
    std::uint8_t alpha = 0;
    friend bool operator==(const CustomAlpha&, const CustomAlpha&) = default;
    static constexpr std::string_view variant_name = "CustomAlpha";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &CustomAlpha::alpha)};
};

using Variant = std::variant<Default, Custom, CustomAlpha>;

}  // namespace colour_choice

// How a team base or an occupation zone is drawn.
struct TeamZoneColour : colour_choice::Variant {
    using colour_choice::Variant::Variant;
    TeamZoneColour() : colour_choice::Variant(colour_choice::Default{}) {}
    explicit TeamZoneColour(const colour_choice::Variant& choice) : colour_choice::Variant(choice) {}

    // Default: the team colour halved at opacity 127; Custom: as given;
    // CustomAlpha: the halved team colour at the given opacity.
    world::ColourAlpha resolve(world::Colour team) const;

    const colour_choice::Variant& as_variant() const { return *this; }
    friend bool operator==(const TeamZoneColour& a, const TeamZoneColour& b) {
        return a.as_variant() == b.as_variant();
    }
};

// How a flag is drawn.
struct FlagColour : colour_choice::Variant {
    using colour_choice::Variant::Variant;
    FlagColour() : colour_choice::Variant(colour_choice::Default{}) {}
    explicit FlagColour(const colour_choice::Variant& choice) : colour_choice::Variant(choice) {}

    // Default: the team colour, opaque; Custom: as given; CustomAlpha: the
    // team colour at the given opacity.
    world::ColourAlpha resolve(world::Colour team) const;

    const colour_choice::Variant& as_variant() const { return *this; }
    friend bool operator==(const FlagColour& a, const FlagColour& b) {
        return a.as_variant() == b.as_variant();
    }
};

// The colour used in place of a team's colour when a zone or flag names no
// team of the world: the colour named "red".
inline constexpr world::Colour NO_TEAM_COLOUR{255, 63, 31};

struct TeamBase {
    utils::Vec2 p0;
    utils::Vec2 p1;
    std::optional<TeamZoneColour> colour = TeamZoneColour{};  // None: not drawn

    friend bool operator==(const TeamBase&, const TeamBase&) = default;

    static constexpr std::string_view type_name = "TeamBase";
    static constexpr auto fields = std::tuple{
        utils::fields::required("p0", &TeamBase::p0),
        utils::fields::required("p1", &TeamBase::p1),
        utils::fields::field("colour", &TeamBase::colour),
    };
};

struct TeamConfig {
    utils::ArcStr name;
    std::string colour;  // a colour text, turned into a Colour when a game server is created
    std::vector<std::string> aliases;
    std::optional<TeamBase> base;
    std::optional<utils::Vec2> spawn_point;

    friend bool operator==(const TeamConfig&, const TeamConfig&) = default;

    static constexpr std::string_view type_name = "Team";
    static constexpr auto fields = std::tuple{
        utils::fields::required("name", &TeamConfig::name),
        utils::fields::required("colour", &TeamConfig::colour),
        utils::fields::field("aliases", &TeamConfig::aliases),
        utils::fields::field("base", &TeamConfig::base),
        utils::fields::field("spawn_point", &TeamConfig::spawn_point),
    };
};

struct FlagConfig {
    world::team::TeamId team;
    utils::Vec2 default_pos;
    FlagColour colour;

    friend bool operator==(const FlagConfig&, const FlagConfig&) = default;

    static constexpr std::string_view type_name = "Flag";
    static constexpr auto fields = std::tuple{
        utils::fields::required("team", &FlagConfig::team),
        utils::fields::required("default_pos", &FlagConfig::default_pos),
        utils::fields::field("colour", &FlagConfig::colour),
    };
};

}  // namespace skarvelons::rules::config

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::rules::config::TeamZoneColour> {
    static constexpr std::string_view type_name = "TeamZoneColour";
};

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::rules::config::FlagColour> {
    static constexpr std::string_view type_name = "FlagColour";
};
