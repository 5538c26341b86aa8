#pragma once
// The `lobby` section: the waiting phase before a game.

#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::rules::config {

struct LobbyConfig {
    double time = 0.0;  // seconds of countdown; not above 0: no lobby phase
    bool reset_if_no_players = true;
    float ready_threshold = 1.0f;
    float local_spawn_radius = 4.0f;
    std::uint64_t min_players = 1;

    friend bool operator==(const LobbyConfig&, const LobbyConfig&) = default;

    static constexpr std::string_view type_name = "Lobby";
    static constexpr auto fields = std::tuple{
        utils::fields::field("time", &LobbyConfig::time),
        utils::fields::field("reset_if_no_players", &LobbyConfig::reset_if_no_players),
        utils::fields::field("ready_threshold", &LobbyConfig::ready_threshold),
        utils::fields::field("local_spawn_radius", &LobbyConfig::local_spawn_radius),
        utils::fields::field("min_players", &LobbyConfig::min_players),
    };
};

}  // namespace skarvelons::rules::config
