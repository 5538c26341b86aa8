/*
 * Draws the scores window. window() checks which of the two tables have entries and opens one
 * fixed, input-less, background-less window at (16, 16) with no padding or spacing. It calls
 * section() for teams, then for players, with 40 points between them. section() writes the
 * heading, gets the sorted top rows and the own row from rows(), and turns each row into a label
 * through add_text(), which builds row_text() from the owner's style. team_style() and
 * player_style() give nullopt for an id the world does not know, and row_text() shows that as "?"
 * in white.
 */
#include "client/match/view/hud/scores.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include "client/gui/fonts.hpp"
#include "client/match/view/hud/colours.hpp"
#include "client/match/view/hud/world_label.hpp"

namespace skarvelons::client::match::view::hud::scores {

using gui::layout_job_helper::LayoutJobHelper;

// Team ids index the world's team list directly, so an id at or past its size has no style; e.g.
// id 3 with three teams gives nullopt.
std::optional<OwnerStyle> team_style(const world::World& world, world::TeamId id) {
    if (id.value >= world.teams.size()) return std::nullopt;
    const auto& team = world.teams[id.value];
    return OwnerStyle{team.name.str(), team.colour};
}

std::optional<OwnerStyle> player_style(const world::World& world, world::PlayerId id) {
    auto it = world.players.find(id);
    if (it == world.players.end()) return std::nullopt;
    return OwnerStyle{std::string(it->second.style.name.view()), it->second.style.colour};
}

LayoutJobHelper row_text(Score score, const std::optional<OwnerStyle>& owner, bool indent) {
    LayoutJobHelper job;
    job.family = gui::Family::Scores;
    job.size = 14.0f;
    // The own team's or player's row is pushed 8 points right, the only mark that sets it apart
    // from the others.
    job.leading_space = indent ? 8.0f : 0.0f;
    // Without an owner the score is white, and the "?" name uses the lighter form of white.
    const colours::Rgba c = owner ? colours::readable(owner->colour) : colours::white;
    job.add_ref(fmt::format("{}", score), c);
    // The leading blank separates the name from the score in the same label.
    std::string name = " ";
    name += owner ? world_label::process(owner->name) : std::string("?");
    job.add_ref(name, colours::light(c));
    return job;
}

void add_text(Score score, const std::optional<OwnerStyle>& owner, bool indent) {
    row_text(score, owner, indent).show();
}

std::string heading(bool team_table, std::size_t tables_shown) {
    // The caller passes the number of tables that have entries, so with only one table the heading
    // stays the generic "Scores".
    if (tables_shown == 2) return team_table ? "Team Scores" : "Player Scores";
    return "Scores";
}

namespace {

void space(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

template <class Id, class StyleOf>
void section(const ScoreTable<Id>& table, std::optional<Id> own, bool team_table, std::size_t shown,
             const StyleOf& style_of) {
    LayoutJobHelper head;
    head.family = gui::Family::Scores;
    head.size = 20.0f;
    head.add_ref(heading(team_table, shown), colours::grey);
    head.show();
    space(8.0f);
    // rows() gives at most 16 rows; the own row comes separately, and only when it lies past them.
    const Rows<Id> r = rows(table, own);
    for (const Row<Id>& row : r.top) {
        add_text(row.score, style_of(row.id), row.indent);
        space(4.0f);
    }
    // The ellipsis marks rows that were cut; r.own can only be set when rows were cut, so the own
    // row always appears after the ellipsis, indented.
    if (r.more) {
        LayoutJobHelper more;
        more.add_ref("\u2026", colours::grey);
        more.show();
        if (r.own) {
            space(4.0f);
            add_text(r.own->score, style_of(r.own->id), true);
        }
    }
}

}  // namespace

void window(const wire::scores::Scores& scores, const world::World& world, std::optional<world::TeamId> own_team,
            std::optional<world::PlayerId> own_player) {
    const bool teams = !scores.teams.scores.empty();
    const bool players = !scores.players.scores.empty();
    if (!teams && !players) return;
    const std::size_t shown = (teams ? 1 : 0) + (players ? 1 : 0);
    ImGui::SetNextWindowPos(ImVec2(16.0f, 16.0f));
    // Three style vars are pushed here and popped together after End(); the count in PopStyleVar
    // must stay equal to them.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, 0.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::Begin("scores", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                     ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav | ImGuiWindowFlags_NoInputs);
    if (teams)
        section(scores.teams, own_team, true, shown, [&](world::TeamId id) { return team_style(world, id); });
    if (teams && players) space(40.0f);
    if (players)
        section(scores.players, own_player, false, shown,
                [&](world::PlayerId id) { return player_style(world, id); });
    ImGui::End();
    ImGui::PopStyleVar(3);
}

}  // namespace skarvelons::client::match::view::hud::scores
