#pragma once
// The `scoring` section: how game events change scores, the initial score
// and bounds of players and teams, the win and elimination conditions, the
// ranking directions and joining running matches.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "rules/config/teams.hpp"
#include "rules/scoring/condition/condition.hpp"
#include "utils/fields.hpp"
#include "utils/vec2.hpp"
#include "wire/scores/scores.hpp"
#include "world/team.hpp"

namespace skarvelons::rules::config::scoring {

using wire::scores::Score;
using wire::scores::ScoreOrdering;
using rules::scoring::condition::AnyCondition;

struct ScoringControllerSubconfig {
    Score init = 0;
    std::optional<Score> min;
    std::optional<Score> max;

    // Checked when a game server is created: "min score = 5 > max score = 3",
    // "init score = -1 < min = 0", "init score = 10 > max = 5", in this order.
    std::expected<void, std::string> validate() const;

    friend bool operator==(const ScoringControllerSubconfig&, const ScoringControllerSubconfig&) = default;

    static constexpr std::string_view type_name = "ScoringControllerSubconfig";
    static constexpr auto fields = std::tuple{
        utils::fields::field("init", &ScoringControllerSubconfig::init),
        utils::fields::field("min", &ScoringControllerSubconfig::min),
        utils::fields::field("max", &ScoringControllerSubconfig::max),
    };
};

// Whose score a handler feeds.
enum class ScoringOutput : std::uint8_t { Player, Team, Both };

struct OccupationZone {
    std::optional<world::team::TeamId> owner;  // its own members never occupy it
    utils::Vec2 p0;
    utils::Vec2 p1;
    float capture_time = 0.0f;  // seconds inside before the first points
    float period = 0.0f;        // seconds between further points

    friend bool operator==(const OccupationZone&, const OccupationZone&) = default;

    static constexpr std::string_view type_name = "OccupationZone";
    static constexpr auto fields = std::tuple{
        utils::fields::field("owner", &OccupationZone::owner),
        utils::fields::required("p0", &OccupationZone::p0),
        utils::fields::required("p1", &OccupationZone::p1),
        utils::fields::field("capture_time", &OccupationZone::capture_time),
        utils::fields::required("period", &OccupationZone::period),
    };
};

// A period or capture time that is not finite, or a period not above 0,
// would make the award count endless: refused when the file is read.
std::optional<std::string> check_notation(const OccupationZone& zone);

namespace listener {

struct Kill {
    friend bool operator==(const Kill&, const Kill&) = default;
    static constexpr std::string_view variant_name = "Kill";
    static constexpr auto fields = std::tuple{};
};

struct Death {
    friend bool operator==(const Death&, const Death&) = default;
    static constexpr std::string_view variant_name = "Death";
    static constexpr auto fields = std::tuple{};
};

// Points every `period` seconds of match time.
struct Time {
    float period = 0.0f;
    friend bool operator==(const Time&, const Time&) = default;
    static constexpr std::string_view variant_name = "Time";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Time::period)};
};

std::optional<std::string> check_notation(const Time& time);

// Points for staying in a zone; the zone is drawn unless its colour is None.
struct Occupation {
    OccupationZone zone;
    std::optional<TeamZoneColour> colour = TeamZoneColour{};
    friend bool operator==(const Occupation&, const Occupation&) = default;
    static constexpr std::string_view variant_name = "Occupation";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Occupation::zone),
                                              utils::fields::field("1", &Occupation::colour)};
};

// Points for flag captures: of every flag, or of the flag at this index.
struct Flag {
    std::optional<std::uint64_t> index;
    friend bool operator==(const Flag&, const Flag&) = default;
    static constexpr std::string_view variant_name = "Flag";
    static constexpr bool tuple_record = true;
    static constexpr auto fields = std::tuple{utils::fields::required("0", &Flag::index)};
};

}  // namespace listener

using ScoringEventListener =
    std::variant<listener::Kill, listener::Death, listener::Time, listener::Occupation, listener::Flag>;

struct ScoringEventHandler {
    ScoringEventListener listener;
    Score score = 0;
    ScoringOutput output = ScoringOutput::Both;

    friend bool operator==(const ScoringEventHandler&, const ScoringEventHandler&) = default;

    static constexpr std::string_view type_name = "ScoringEventHandler";
    static constexpr auto fields = std::tuple{
        utils::fields::required("listener", &ScoringEventHandler::listener),
        utils::fields::required("score", &ScoringEventHandler::score),
        utils::fields::field("output", &ScoringEventHandler::output),
    };
};

struct ScoringController {
    // A written controller must list its handlers; a missing controller
    // gives one point per kill to the killer and the killer's team.
    std::vector<ScoringEventHandler> events{
        ScoringEventHandler{listener::Kill{}, 1, ScoringOutput::Both}};
    ScoringControllerSubconfig player;
    ScoringControllerSubconfig team;
    bool remove_empty_teams = false;

    friend bool operator==(const ScoringController&, const ScoringController&) = default;

    static constexpr std::string_view type_name = "ScoringController";
    static constexpr auto fields = std::tuple{
        utils::fields::required("events", &ScoringController::events),
        utils::fields::field("player", &ScoringController::player),
        utils::fields::field("team", &ScoringController::team),
        utils::fields::field("remove_empty_teams", &ScoringController::remove_empty_teams),
    };
};

struct ScoringConfig {
    ScoringController controller;
    AnyCondition win;          // Player(None): never holds
    AnyCondition elimination;  // Player(None): never holds
    ScoreOrdering player_ordering = ScoreOrdering::Descending;
    ScoreOrdering team_ordering = ScoreOrdering::Descending;
    bool can_join_midgame = true;

    friend bool operator==(const ScoringConfig&, const ScoringConfig&) = default;

    static constexpr std::string_view type_name = "Scoring";
    static constexpr auto fields = std::tuple{
        utils::fields::field("controller", &ScoringConfig::controller),
        utils::fields::field("win", &ScoringConfig::win),
        utils::fields::field("elimination", &ScoringConfig::elimination),
        utils::fields::field("player_ordering", &ScoringConfig::player_ordering),
        utils::fields::field("team_ordering", &ScoringConfig::team_ordering),
        utils::fields::field("can_join_midgame", &ScoringConfig::can_join_midgame),
    };
};

}  // namespace skarvelons::rules::config::scoring

template <>
struct skarvelons::utils::fields::EnumDescription<skarvelons::rules::config::scoring::ScoringOutput> {
    static constexpr std::string_view type_name = "ScoringOutput";
    static constexpr std::array<std::string_view, 3> names{"Player", "Team", "Both"};
};

template <>
struct skarvelons::utils::fields::VariantDescription<
    skarvelons::rules::config::scoring::ScoringEventListener> {
    static constexpr std::string_view type_name = "ScoringEventListener";
};
