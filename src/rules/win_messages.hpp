#pragma once
// The texts and sound cues every client gets when a game ends.

#include <cstddef>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "wire/message/message.hpp"
#include "world/player/id.hpp"
#include "world/team.hpp"

namespace skarvelons::rules::win_messages {

using world::player::id::PlayerId;
using world::team::TeamId;

// Appends the names joined for reading: "A", "A and B", "A, B and C".
void add_list(std::string& out, const std::vector<std::string>& names);

struct GameEndText {
    std::string text;
    wire::message::GameSoundKind sound = wire::message::GameSoundKind::End;
    friend bool operator==(const GameEndText&, const GameEndText&) = default;
};

// The text for everybody who did not win, when players won.
std::string players_won(const std::set<PlayerId>& winners, const std::function<std::string(PlayerId)>& name);
// The same when teams won.
std::string teams_won(const std::set<TeamId>& winners, const std::function<std::string(TeamId)>& name);

// One client's text and cue when players won; `ships` is the number of ships
// in the world, `general` the text of `players_won`.
GameEndText player_text(const std::set<PlayerId>& winners, std::size_t ships, PlayerId client, bool playing,
                        const std::function<std::string(PlayerId)>& name, const std::string& general);
// One client's text and cue when teams won; `teams` is the number of teams.
GameEndText team_text(const std::set<TeamId>& winners, std::size_t teams, std::optional<TeamId> client_team,
                      bool playing, const std::function<std::string(TeamId)>& name, const std::string& general);

}  // namespace skarvelons::rules::win_messages
