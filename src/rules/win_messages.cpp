/*
 * Builds the end-of-game texts. players_won and teams_won give the general line for those who did
 * not win, and player_text and team_text pick one client's text and sound cue, falling back to
 * that general line with the End cue. All four join names through add_list, fed by names_of, which
 * turns a set of ids into names in the set's order and can leave out the client's own id.
 */
#include "rules/win_messages.hpp"

namespace skarvelons::rules::win_messages {

using wire::message::GameSoundKind;

// Puts ", " before each name but the first and " and " before the last: with three names, i=1 gets
// ", " and i=2 (i+1 == 3) gets " and ", giving "A, B and C". An empty list appends nothing.
void add_list(std::string& out, const std::vector<std::string>& names) {
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) out += i + 1 == names.size() ? " and " : ", ";
        out += names[i];
    }
}

namespace {

template <class Id>
std::vector<std::string> names_of(const std::set<Id>& ids, const std::function<std::string(Id)>& name,
                                  std::optional<Id> except = std::nullopt) {
    std::vector<std::string> out;
    for (const Id& id : ids) {
        if (except && id == *except) continue;
        out.push_back(name(id));
    }
    return out;
}

}  // namespace

std::string players_won(const std::set<PlayerId>& winners, const std::function<std::string(PlayerId)>& name) {
    if (winners.empty()) return "Nobody won the game!";
    std::string out;
    add_list(out, names_of(winners, name));
    return out + " won the game!";
}

std::string teams_won(const std::set<TeamId>& winners, const std::function<std::string(TeamId)>& name) {
    if (winners.empty()) return "No team won the game!";
    std::string out = winners.size() == 1 ? "Team " : "Teams ";
    add_list(out, names_of(winners, name));
    return out + " won the game!";
}

GameEndText player_text(const std::set<PlayerId>& winners, std::size_t ships, PlayerId client, bool playing,
                        const std::function<std::string(PlayerId)>& name, const std::string& general) {
    // When there are at least as many winners as ships, everyone counts as a winner, so the
    // client's own membership is not checked. Only a playing client is congratulated.
    if (winners.size() >= ships) {
        return {playing ? "Congratulations! Everyone won!" : "Everyone won!", GameSoundKind::Win};
    }
    if (winners.contains(client)) {
        const auto others = names_of(winners, name, std::optional{client});
        if (others.empty()) return {"Congratulations! You won!", GameSoundKind::Win};
        if (others.size() == 1) return {"Congratulations! You and " + others[0] + " won!", GameSoundKind::Win};
        std::string out = "Congratulations! You and players ";
        add_list(out, others);
        return {out + " won!", GameSoundKind::Win};
    }
    return {general, GameSoundKind::End};
}

GameEndText team_text(const std::set<TeamId>& winners, std::size_t teams, std::optional<TeamId> client_team,
                      bool playing, const std::function<std::string(TeamId)>& name, const std::string& general) {
    if (winners.size() >= teams) {
        return {playing ? "Congratulations! All teams won!" : "All teams won!", GameSoundKind::Win};
    }
    // A client without a team, or whose team is not among the winners, gets the general text with
    // the End cue.
    if (client_team && winners.contains(*client_team)) {
        const auto others = names_of(winners, name, client_team);
        if (others.empty()) return {"Congratulations! Your team won!", GameSoundKind::Win};
        if (others.size() == 1) {
            return {"Congratulations! Your team and team " + others[0] + " won!", GameSoundKind::Win};
        }
        std::string out = "Congratulations! Your team and teams ";
        add_list(out, others);
        return {out + " won!", GameSoundKind::Win};
    }
    return {general, GameSoundKind::End};
}

}  // namespace skarvelons::rules::win_messages
