#pragma once
// A parsed world configuration: one file describes one game server. Read
// only by the loaders (net/server/load_config.hpp); every key that is not
// required takes its default when left out.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "rules/config/blocks/block_config.hpp"
#include "rules/config/events.hpp"
#include "rules/config/lobby.hpp"
#include "rules/config/scoring.hpp"
#include "rules/config/special_areas.hpp"
#include "rules/config/teams.hpp"
#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"
#include "wire/timer.hpp"
#include "world/config.hpp"

namespace skarvelons::rules::config {

using wire::timer::Timer;

// The texts under which the game server is listed.
struct DiscoveryConfig {
    utils::max_len::MaxLenArcStr<64> name;
    utils::max_len::MaxLenArcStr<512> desc;

    friend bool operator==(const DiscoveryConfig&, const DiscoveryConfig&) = default;

    static constexpr std::string_view type_name = "Discovery";
    static constexpr auto fields = std::tuple{
        utils::fields::field("name", &DiscoveryConfig::name),
        utils::fields::field("desc", &DiscoveryConfig::desc),
    };
};

struct Config {
    // Most clients (players and spectators) at once; none: no limit.
    std::optional<utils::NonZeroU64> max_clients = utils::NonZeroU64::must(8);
    std::optional<utils::max_len::MaxLenString<4096>> instructions;  // sent to each joining client
    world::config::WorldConfig world;
    DiscoveryConfig discovery;
    blocks::BlockConfig blocks;
    events::EventConfig events;
    special_areas::SpecialAreaConfig special_areas;
    scoring::ScoringConfig scoring;
    LobbyConfig lobby;
    std::optional<Timer> timer;
    std::vector<TeamConfig> teams;  // a team's TeamId is its index here
    std::vector<FlagConfig> flags;

    static constexpr std::string_view type_name = "Config";
    static constexpr auto fields = std::tuple{
        utils::fields::field("max_clients", &Config::max_clients),
        utils::fields::field("instructions", &Config::instructions),
        utils::fields::required("world", &Config::world),
        utils::fields::field("discovery", &Config::discovery),
        utils::fields::required("blocks", &Config::blocks),
        utils::fields::field("events", &Config::events),
        utils::fields::field("special_areas", &Config::special_areas),
        utils::fields::field("scoring", &Config::scoring),
        utils::fields::field("lobby", &Config::lobby),
        utils::fields::field("timer", &Config::timer),
        utils::fields::field("teams", &Config::teams),
        utils::fields::field("flags", &Config::flags),
    };
};

}  // namespace skarvelons::rules::config

namespace skarvelons::utils::notation {
class Reader;
// The world's fixed settings, written as the record `World` in which only
// `size` is required.
bool read_notation(Reader& r, world::config::WorldConfig& out);
}  // namespace skarvelons::utils::notation
