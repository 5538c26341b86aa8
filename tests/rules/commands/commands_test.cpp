/*
 * Tests run_line, the in-game command interpreter, which parses one typed line, answers the sender
 * through its pending list and records side effects in the context's maps and in the server. The
 * Fixture holds a server built from config keys, one client with id 4, and the per-tick maps that
 * run_line writes into. Its run method calls run_line, takes the client's pending messages and
 * checks that the first is an echo of the line and that each sits at the current broadcast length.
 * It then returns the second message's reply text, if there is one. Table tests use a fresh
 * fixture for each line, while sequence tests run several lines on one fixture to follow state.
 */
#include "rules/commands.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"

namespace skarvelons::test {
namespace {

namespace srv = rules;
namespace msg = wire::message;
using srv::commands::CommandContext;
using world::PlayerId;

const std::string WORLD = "world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)])";
// Red has two aliases. The teams listing shows only "r", and the team command accepts "rouge",
// while lower-case "red" matches neither a name nor an alias.
const std::string TEAMS =
    R"(teams: [(name: "Red", colour: "red", aliases: ["r", "rouge"]), (name: "Blue", colour: "blue")])";
const std::string LOBBY = "lobby: (time: 10.0)";

// The whole help text that plain help must return; help with a command name returns only that
// command's block.
const std::string ALL_HELP =
    "help - prints help text\n"
    "   help: Prints the help text of all comamnds.\n"
    "   help <COMMAND>: Prints the help text of a particular command.\n"
    "spectate - enters spectator mode\n"
    "play - leaves spectator mode\n"
    "ready (or `r`) - votes for the game to start early\n"
    "underpower (or `up`) - weakens the player\n"
    "   underpower: Prints the power of all effects.\n"
    "   underpower <EFFECT>: Prints the power of a particular effect.\n"
    "   underpower <EFFECT> <POWER>: Sets the power of an effect (can be a number or a percentage).\n"
    "   underpower clear: Clears all effects.\n"
    "   underpower clear <EFFECT>: Clears a particular effect.\n"
    "name <NAME> - changes your name\n"
    "colour - changes your colour\n"
    "   colour <NAME>: Takes the name of a colour like \"red\" or \"blue\".\n"
    "   colour #<HEX>: Takes the colour as six hexadecimal digits.\n"
    "team <TEAM> - changes your team\n"
    "teams - lists all teams";

// Same construction as in the client message tests, but config and server errors are printed when
// a step fails.
srv::Server make_server(const std::string& keys) {
    auto config = srv::deserialise_config("(" + WORLD + (keys.empty() ? "" : ", " + keys) + ")");
    EXPECT_TRUE(config.has_value()) << config.error();
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(3);
    auto s = srv::Server::try_new_with(std::move(*config), "config.ron", false, rng);
    EXPECT_TRUE(s.has_value()) << s.error();
    return std::move(*s);
}

// One sender with its tick's lists; `run` gives the reply of one line.
struct Fixture {
    srv::Server server;
    // The sender's id need not be in world.players; tests add players only where a command counts
    // them.
    PlayerId id{4};
    srv::Client client;
    srv::Joined joined;
    srv::ChangeMap changes;
    srv::TeamChangeMap team_changes;
    // When false, play only schedules leaving spectator mode for the end of the game.
    bool can_play_now = true;
    // Every message that run collects must carry this index.
    std::size_t broadcast_len = 0;

    explicit Fixture(const std::string& keys = "") : server(make_server(keys)) {
        client.style.name = *world::player::style::PlayerName::try_new(std::string_view("ada"));
    }

    std::optional<std::string> run(const std::string& line) {
        CommandContext ctx{server, id, client, broadcast_len, joined, changes, team_changes, can_play_now};
        srv::commands::run_line(ctx, line);
        // Moving the list out and then clearing it leaves pending empty for the next line,
        // whatever state the moved-from vector is in.
        std::vector<srv::PendingMessage> out = std::move(client.pending);
        client.pending.clear();
        // Every line yields an echo, followed by at most one reply.
        EXPECT_GE(out.size(), 1u);
        EXPECT_LE(out.size(), 2u);
        auto text_of = [](const msg::Message& m) -> const msg::ServerTextOutput& {
            return std::get<msg::misc_message::TextOutput>(std::get<msg::MiscMessage>(m)).output;
        };
        EXPECT_EQ(std::get<msg::text_output::CommandEcho>(text_of(out.at(0).message)).text.view(), line);
        for (const auto& p : out) EXPECT_EQ(p.index, broadcast_len);
        // nullopt means the line got only its echo, as with a blank line or an accepted ready
        // vote.
        if (out.size() < 2) return std::nullopt;
        return std::string(std::get<msg::text_output::CommandReply>(text_of(out[1].message)).text.view());
    }
};

struct Case {
    std::string line;
    std::optional<std::string> reply;
};

void run_cases(const std::string& keys, const std::vector<Case>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh fixture for each case keeps one case's name, colour or spectating change from
        // affecting the next.
        Fixture f(keys);
        EXPECT_EQ(f.run(c.line), c.reply);
    }
}

TEST(InGameCommands, RepliesOfSingleLinesWithoutTeamsDuringAGame) {
    // A 100-byte name is accepted, and one byte more is rejected as too long.
    const std::string name100(100, 'n');
    // Without teams or a lobby, command names are case-sensitive, and blank lines get no reply.
    // Single or double quotes group words into one argument. Underpower accepts plain numbers, a
    // leading plus, exponents and percentages such as 50% → 0.5 within [0, 1], and rejects NaN,
    // infinities, hex and doubled signs.
    run_cases("", {
        {"help", ALL_HELP},
        {"help up", "underpower (or `up`) - weakens the player\n"
                    "   underpower: Prints the power of all effects.\n"
                    "   underpower <EFFECT>: Prints the power of a particular effect.\n"
                    "   underpower <EFFECT> <POWER>: Sets the power of an effect (can be a number or a percentage).\n"
                    "   underpower clear: Clears all effects.\n"
                    "   underpower clear <EFFECT>: Clears a particular effect."},
        {"help r", "ready (or `r`) - votes for the game to start early"},
        {"help colour", "colour - changes your colour\n"
                        "   colour <NAME>: Takes the name of a colour like \"red\" or \"blue\".\n"
                        "   colour #<HEX>: Takes the colour as six hexadecimal digits."},
        {"help teams", "teams - lists all teams"},
        {"help foo", "error: help: unknown command of \"foo\""},
        {"help a b", "error: help: expected at most 1 argument(s), got 2"},
        {"Help", "error: unknown command of \"Help\", run `help` for more info"},
        {"color red", "error: unknown command of \"color\", run `help` for more info"},
        {"", std::nullopt},
        {"   \t ", std::nullopt},
        {"name \"ada", "error: failed parsing line: missing closing quote"},
        {"name a b", "error: name: expected 1 argument(s), got 2"},
        {"name", "error: name: expected 1 argument(s), got 0"},
        {"name " + name100, "Updated name."},
        {"name " + name100 + "x", "error: name: invalid name: string too long"},
        {"name 'two words'", "Updated name."},
        {"play now", "error: play: expected no arguments"},
        {"spectate x", "error: spectate: expected no arguments"},
        {"r x", "error: r: expected no arguments"},
        {"teams x", "error: teams: expected no arguments"},
        {"up speed 1 2", "error: up: expected at most 2 argument(s), got 3"},
        {"underpower", "speed = 1\nreload = 1\nregen = 1\ndamage = 1"},
        {"up regeneration", "regen = 1"},
        {"underpower damage", "damage = 1"},
        {"underpower speed 50%", "Updated underpower of speed to 0.5."},
        {"underpower reload +0.25", "Updated underpower of reload to 0.25."},
        {"underpower regen 1e-5", "Updated underpower of regen to 0.00001."},
        {"underpower damage 0", "Updated underpower of damage to 0."},
        {"underpower speed 100%", "Updated underpower of speed to 1."},
        {"underpower speed 150%", "error: underpower: power must be in [0, 1]"},
        {"underpower speed -1", "error: underpower: power must be in [0, 1]"},
        {"underpower speed 1e50", "error: underpower: power must be in [0, 1]"},
        {"underpower speed NaN", "error: underpower: power must be in [0, 1]"},
        {"underpower speed inf", "error: underpower: power must be in [0, 1]"},
        {"underpower speed -Infinity", "error: underpower: power must be in [0, 1]"},
        {"underpower speed x%", "error: underpower: invalid number of \"x\""},
        {"underpower speed %", "error: underpower: invalid number of \"\""},
        {"underpower speed +-1", "error: underpower: invalid number of \"+-1\""},
        {"underpower speed 0x1", "error: underpower: invalid number of \"0x1\""},
        {"underpower speed nan(1)", "error: underpower: invalid number of \"nan(1)\""},
        {"underpower Speed", "error: underpower: invalid argument of \"Speed\""},
        {"underpower clear", "Already cleared."},
        {"underpower clear speed", "Already cleared."},
        {"underpower clear foo", "error: underpower: invalid effect of \"foo\""},
        {"colour red", "Updated colour."},
        {"colour #a0b0c0", "Updated colour."},
        {"colour nosuch", "error: colour: unknown colour"},
        {"colour #12345", "error: colour: expected six hexadecimal digits"},
        {"colour", "error: colour: expected 1 argument(s), got 0"},
        {"team Red", "Teams are not enabled."},
        {"team", "error: team: expected 1 argument(s), got 0"},
        {"teams", "Teams are not enabled."},
        {"ready", "Game has already started."},
        {"r", "Game has already started."},
        {"play", "Already playing."},
        {"spectate", "Now spectating."},
    });
}

TEST(InGameCommands, RepliesOfSingleLinesWithTeams) {
    // With teams, colour follows the team and cannot be set. The team command matches exact names
    // and aliases. A ready vote in the lobby gets only its echo.
    run_cases(TEAMS + ", " + LOBBY, {
        {"colour red", "Cannot change colour when teams are enabled."},
        {"team Green", "error: team: unknown team"},
        {"team red", "error: team: unknown team"},
        {"team Blue", "Updated team."},
        {"team rouge", "Updated team."},
        {"ready", std::nullopt},
    });
    // With teams but no lobby the game is running, so switching teams is refused.
    run_cases(TEAMS, {{"team Blue", "Cannot change team mid-game."}});
}

// Lines run one after the other by one sender.
void run_sequence(Fixture& f, const std::vector<Case>& steps) {
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        EXPECT_EQ(f.run(s.line), s.reply);
    }
}

TEST(InGameCommands, SpectateAndPlay) {
    using srv::SpectatingMode;
    Fixture f;
    run_sequence(f, {{"play", "Already playing."}, {"spectate", "Now spectating."}, {"spectate", "Already spectating."}});
    EXPECT_EQ(f.client.spectating, SpectatingMode::Manual);
    run_sequence(f, {{"play", "Now playing."}});
    EXPECT_FALSE(f.client.spectating.has_value());
    // Leaving spectator mode during a game records StartsPlaying for the sender in joined.
    ASSERT_TRUE(f.joined.contains(f.id));
    EXPECT_TRUE(std::holds_alternative<srv::join_state::StartsPlaying>(f.joined.at(f.id)));

    // Joining mid-game disabled: the choice waits for the end of the game.
    Fixture g;
    // With joining mid-game disabled, play turns Manual spectating into Automatic, meaning the
    // client will play when the game ends. A later spectate returns it to Manual, and neither step
    // writes to joined.
    g.can_play_now = false;
    run_sequence(g, {{"spectate", "Now spectating."},
                     {"play", "Will play once the game ends (joining mid-game has been disabled)."},
                     {"play", "Already chose to leave spectator mode once the game ends (joining mid-game has been "
                              "disabled)."}});
    EXPECT_EQ(g.client.spectating, SpectatingMode::Automatic);
    run_sequence(g, {{"spectate", "Already spectating, and will continue to spectate when the game ends."}});
    EXPECT_EQ(g.client.spectating, SpectatingMode::Manual);
    EXPECT_TRUE(g.joined.empty());

    // A spectator that connected in this tick plays from its first step.
    Fixture h;
    // Simulates a spectator that connected this tick; play turns its NewSpectating entry into
    // NewPlaying.
    h.client.spectating = SpectatingMode::Manual;
    h.joined.emplace(h.id, srv::join_state::NewSpectating{});
    run_sequence(h, {{"play", "Now playing."}});
    EXPECT_TRUE(std::holds_alternative<srv::join_state::NewPlaying>(h.joined.at(h.id)));
    // One that plays already keeps its entry.
    run_sequence(h, {{"spectate", "Now spectating."}, {"play", "Now playing."}});
    EXPECT_TRUE(std::holds_alternative<srv::join_state::NewPlaying>(h.joined.at(h.id)));
}

TEST(InGameCommands, ReadyVotes) {
    Fixture f(LOBBY);
    ASSERT_TRUE(f.server.in_lobby());
    // The first vote gives no reply and goes into new_ready; a second vote in the same tick is
    // refused.
    run_sequence(f, {{"r", std::nullopt}, {"ready", "Already voted."}});
    EXPECT_EQ(f.server.lobby.new_ready, std::set<PlayerId>{f.id});
    f.server.lobby.new_ready.clear();
    // A vote already counted in ready also counts as voted, and nothing is added to new_ready.
    f.server.lobby.ready.insert(f.id);
    run_sequence(f, {{"ready", "Already voted."}});
    EXPECT_TRUE(f.server.lobby.new_ready.empty());
    f.server.lobby.ready.clear();
    // A spectator cannot vote, so new_ready stays empty.
    run_sequence(f, {{"spectate", "Now spectating."}, {"ready", "Cannot vote ready while spectating."}});
    EXPECT_TRUE(f.server.lobby.new_ready.empty());
}

TEST(InGameCommands, UnderpowerChangesOnlyTheSendersOwnPowers) {
    Fixture f;
    // Clearing one effect or all effects reports removal once; clearing again reports that it is
    // already cleared. Cleared effects read back as 1.
    run_sequence(f, {{"up speed 50%", "Updated underpower of speed to 0.5."},
                     {"up damage 0.75", "Updated underpower of damage to 0.75."},
                     {"up", "speed = 0.5\nreload = 1\nregen = 1\ndamage = 0.75"},
                     {"up clear speed", "Removed underpower from speed."},
                     {"up clear speed", "Already cleared."},
                     {"up speed", "speed = 1"},
                     {"underpower clear", "Removed underpower from all effects."},
                     {"underpower clear", "Already cleared."},
                     {"up damage", "damage = 1"}});
    run_sequence(f, {{"up reload 0.25", "Updated underpower of reload to 0.25."}});
    // Entry 1 of the sender's infos holds the reload value just set to 0.25; a player who ran no
    // command has no entry.
    const auto& infos = f.server.events.effect_controller().infos();
    EXPECT_EQ(infos.at(f.id)[1].underpower, std::optional<float>(0.25f));
    EXPECT_FALSE(infos.contains(PlayerId{5}));
}

TEST(InGameCommands, NameAndColourChangesGoToTheChangeMapsAndShareTheChatAllowance) {
    Fixture f;
    // With 2.5 tokens, the name and colour changes each cost one. The next two are refused with
    // the rate-limit reply, which is still the line's reply after its echo. Refusals cost nothing,
    // so 0.5 tokens remain.
    f.client.chat_tokens = 2.5f;
    run_sequence(f, {{"name bob", "Updated name."},
                     {"colour #102030", "Updated colour."},
                     {"name eve", "Rate limit reached, slow down."},
                     {"colour red", "Rate limit reached, slow down."}});
    EXPECT_EQ(f.client.style.name.view(), "bob");
    EXPECT_EQ(f.client.style.colour, (world::Colour{0x10, 0x20, 0x30}));
    ASSERT_TRUE(f.changes.contains(f.id));
    // changes keeps the accepted name and colour for the sender, not the refused ones.
    EXPECT_EQ(f.changes.at(f.id).name->view(), "bob");
    EXPECT_EQ(f.changes.at(f.id).colour, (world::Colour{0x10, 0x20, 0x30}));
    EXPECT_FLOAT_EQ(f.client.chat_tokens, 0.5f);
}

TEST(InGameCommands, TeamChangeAndTeamList) {
    Fixture f(TEAMS + ", " + LOBBY);
    // The sender is a Red spectator and not in world.players, so Red counts only player 9 but is
    // still marked as the sender's team.
    f.client.team = world::team::TeamId{0};
    f.client.spectating = srv::SpectatingMode::Manual;
    auto ship = world::Player{};
    ship.team = world::team::TeamId{0};
    f.server.world.players.emplace(PlayerId{9}, ship);
    run_sequence(f, {{"teams", "Red (alias = \"r\"): 1 player (your team)\nBlue: 0 players"},
                     {"team Blue", "Updated team."}});
    EXPECT_EQ(f.client.team, world::team::TeamId{1});
    EXPECT_EQ(f.team_changes.at(f.id), world::team::TeamId{1});
    EXPECT_EQ(f.changes.at(f.id).colour, f.server.world.teams[1].colour);
    EXPECT_EQ(f.client.style.colour, f.server.world.teams[1].colour);
    EXPECT_FALSE(f.changes.at(f.id).name.has_value());

    // Once the sender is listed as a Blue player, Blue counts 2 and notes "including you", and Red
    // loses its marker because client.team is now Blue. The word player is singular only for a
    // count of 1.
    auto mine = world::Player{};
    mine.team = world::team::TeamId{1};
    f.server.world.players.emplace(f.id, mine);
    f.server.world.players.emplace(PlayerId{10}, mine);
    run_sequence(f, {{"teams", "Red (alias = \"r\"): 1 player\nBlue: 2 players (including you)"}});
}

}  // namespace
}  // namespace skarvelons::test
