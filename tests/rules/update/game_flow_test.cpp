/*
 * Drives the server's game flow through whole ticks of the tick_test fixture: ready votes and the
 * countdown in the lobby, the wording of game end texts, and what a win, an elimination or an
 * emptied game does next. Lobby and Match build a Game from a configuration string, connect the
 * given people, tick until they are in, and drain what was sent, so checks see only later steps.
 * The end text tests call the win_messages functions directly, with player_name and team_name as
 * the lookups. Each table case states its setup and the texts and sounds expected.
 */
#include <gtest/gtest.h>

#include "rules/win_messages.hpp"
#include "tick_fixture.hpp"

namespace {

using namespace tick_test;
using skarvelons::world::player::id::PlayerId;
using skarvelons::world::team::TeamId;
namespace wm = skarvelons::rules::win_messages;
using skarvelons::wire::message::GameSoundKind;

// ---- the lobby ----

struct Lobby {
    Game game;
    std::vector<ScriptedClient> clients;

    // The zero-length tick processes the new connections, and the drain removes their welcome
    // traffic so later reads start empty.
    Lobby(const std::string& keys, std::vector<std::pair<std::string, bool>> people) : game(Game::make(keys)) {
        for (const auto& [name, spectate] : people) clients.push_back(game.connect(name, spectate));
        game.tick(0.0f);
        for (auto& c : clients) c.stream->take_sent();
    }
    // Puts the id straight into the lobby's new ready set, as a vote; the next tick handles it.
    void vote(std::uint32_t id) { game.server.lobby.new_ready.insert(PlayerId{id}); }
    // Advances one step and returns the texts and sounds sent to that client, the first by
    // default.
    std::vector<std::string> step_and_read(std::size_t client = 0) {
        game.tick(step);
        return texts_and_sounds(clients.at(client).stream->take_sent());
    }
};

TEST(Lobby, ReadyVotesAreAnnouncedWithTheirCountAndEnoughStartTheGame) {
    struct Case {
        const char* what;
        std::string keys;
        std::vector<std::pair<std::string, bool>> people;
        std::vector<std::vector<std::uint32_t>> votes;  // per step
        std::vector<std::vector<std::string>> texts;    // per step
        // Whether the server has left the lobby after the last step.
        bool started;
    };
    // A threshold of 0.5 needs half the ships to be ready, e.g. two votes of three ships, shown as
    // [n/2].
    const std::string half = "lobby: (time: 30.0, ready_threshold: 0.5)";
    // The bracket shows votes so far over votes needed. Spectators and ids without a ship are not
    // announced, min_players raises the needed count to 3 for two ships, and a 0 threshold shows
    // [1/0] yet starts only on a vote.
    const Case cases[] = {
        {"three ships need two votes", half, {{"a", false}, {"b", false}, {"c", false}}, {{0}, {2}},
         {{"Notice:a is ready [1/2]"}, {"Notice:c is ready [2/2]", "Sound:Start"}}, true},
        {"two votes in one step", half, {{"a", false}, {"b", false}, {"c", false}}, {{2, 1}},
         {{"Notice:b is ready [1/2]", "Notice:c is ready [2/2]", "Sound:Start"}}, true},
        {"a spectator's vote disappears", half, {{"a", false}, {"b", true}}, {{1}, {}}, {{}, {}}, false},
        {"a vote from a client without a ship", half, {{"a", false}}, {{7}}, {{}}, false},
        {"every ship needed by default", "lobby: (time: 30.0)", {{"a", false}, {"b", false}}, {{0}, {1}},
         {{"Notice:a is ready [1/2]"}, {"Notice:b is ready [2/2]", "Sound:Start"}}, true},
        {"a threshold of 0 still needs one vote", "lobby: (time: 30.0, ready_threshold: 0.0, min_players: 0)",
         {{"a", false}}, {{}, {0}}, {{}, {"Notice:a is ready [1/0]", "Sound:Start"}}, true},
        {"fewer ships than the minimum", "lobby: (time: 30.0, ready_threshold: 0.0, min_players: 3)",
         {{"a", false}, {"b", false}}, {{0, 1}}, {{"Notice:a is ready [1/3]", "Notice:b is ready [2/3]"}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Lobby l(c.keys, c.people);
        ASSERT_TRUE(l.game.server.in_lobby());
        // votes[i] are cast just before step i, and texts[i] are what the first client reads after
        // it.
        for (std::size_t i = 0; i < c.votes.size(); ++i) {
            for (auto id : c.votes[i]) l.vote(id);
            EXPECT_EQ(l.step_and_read(), c.texts[i]) << "step " << i;
        }
        EXPECT_EQ(!l.game.server.in_lobby(), c.started);
    }
}

TEST(Lobby, TheCountdownWaitsForEnoughShipsThenRunsAndStartsTheGame) {
    // One ship against a minimum of two keeps the countdown from running.
    Lobby l("lobby: (time: 1.0, min_players: 2)", {{"a", false}});
    auto& server = l.game.server;
    // Held at the full time, paused, while one ship is missing.
    for (int i = 0; i < 10; ++i) l.game.tick(step);
    EXPECT_EQ(server.lobby.countdown, 1.0);
    ASSERT_TRUE(server.timer.has_value());
    EXPECT_TRUE(server.timer->paused);

    l.clients.push_back(l.game.connect("b"));
    l.game.tick(step);  // b's ship arrives in this step
    l.game.tick(step);  // the first step with two ships
    EXPECT_LT(server.lobby.countdown, 1.0);
    ASSERT_TRUE(server.timer.has_value());
    EXPECT_FALSE(server.timer->paused);
    // Drop everything sent so far, so the read below sees only the steps that end the countdown.
    l.clients[0].stream->take_sent();

    // Part of the one second has already gone, so the first half second leaves the lobby open and
    // the second ends it.
    l.game.tick(0.5f);
    EXPECT_TRUE(server.in_lobby());
    l.game.tick(0.5f);
    EXPECT_FALSE(server.in_lobby());
    // The start cue, then the configured timer (none) replaces the countdown.
    const auto got = without_updates(l.clients[0].stream->take_sent());
    EXPECT_NE(std::find(got.begin(), got.end(), "Sound:Start"), got.end());
    EXPECT_EQ(got.back(), "Timer");
    EXPECT_FALSE(server.timer.has_value());
}

// (An empty game would go straight back to the lobby if it reset.)
TEST(Lobby, WithoutAMinimumTheCountdownRunsInAnEmptyWorld) {
    // With min_players 0 the countdown runs with no players at all, and reset_if_no_players false
    // keeps it from restarting.
    Game g = Game::make("lobby: (time: 0.5, min_players: 0, reset_if_no_players: false)");
    g.tick(0.25f);
    EXPECT_TRUE(g.server.in_lobby());
    // The two quarter steps use up the 0.5 second countdown; the check comes after one more step.
    g.tick(0.25f);
    g.tick(step);
    EXPECT_FALSE(g.server.in_lobby());
    EXPECT_TRUE(g.server.world.players.empty());
}

// ---- game end texts ----

std::string player_name(PlayerId id) { return std::string(1, static_cast<char>('A' + id.value)); }
// Ids 0 to 3 get fixed names, and any other id gives "unknown", which the team cases use for
// TeamId 9.
std::string team_name(TeamId id) {
    const char* names[] = {"Red", "Blue", "Green", "Grey"};
    return id.value < 4 ? names[id.value] : "unknown";
}

// add_list joins with commas and puts "and" before the last name, and an empty list adds nothing.
TEST(GameEndTexts, NamesAreJoinedForReading) {
    const std::pair<std::vector<std::string>, std::string> cases[] = {
        {{}, ""}, {{"A"}, "A"}, {{"A", "B"}, "A and B"}, {{"A", "B", "C"}, "A, B and C"},
        {{"A", "B", "C", "D"}, "A, B, C and D"},
    };
    for (const auto& [names, expected] : cases) {
        // The prefix checks that add_list appends to what is already in the string.
        std::string out = "> ";
        wm::add_list(out, names);
        EXPECT_EQ(out, "> " + expected);
    }
}

TEST(GameEndTexts, WhenPlayersWin) {
    struct Case {
        std::set<PlayerId> winners;
        // The number of ships in play, which decides when every ship counts as a winner.
        std::size_t ships;
        std::uint32_t client;
        // Whether the client has a ship; a non-winner gets the general text either way.
        bool playing;
        std::string text;
        GameSoundKind sound;
    };
    using P = PlayerId;
    // A winning client gets "You", then the other winners, with "players" before them when there
    // are two or more. When the winners cover all ships, everyone, spectators too, hears the Win
    // sound, and this includes no winners with 0 ships.
    const Case cases[] = {
        {{}, 3, 0, true, "Nobody won the game!", GameSoundKind::End},
        {{P{1}}, 3, 1, true, "Congratulations! You won!", GameSoundKind::Win},
        {{P{1}}, 3, 0, true, "B won the game!", GameSoundKind::End},
        {{P{1}}, 3, 5, false, "B won the game!", GameSoundKind::End},
        {{P{0}, P{2}}, 3, 0, true, "Congratulations! You and C won!", GameSoundKind::Win},
        {{P{0}, P{2}}, 3, 2, true, "Congratulations! You and A won!", GameSoundKind::Win},
        {{P{0}, P{2}}, 3, 1, true, "A and C won the game!", GameSoundKind::End},
        {{P{0}, P{1}, P{2}}, 4, 0, true, "Congratulations! You and players B and C won!", GameSoundKind::Win},
        {{P{0}, P{1}, P{2}}, 4, 3, true, "A, B and C won the game!", GameSoundKind::End},
        {{P{0}, P{1}, P{2}}, 3, 0, true, "Congratulations! Everyone won!", GameSoundKind::Win},
        {{P{0}, P{1}, P{2}}, 3, 5, false, "Everyone won!", GameSoundKind::Win},
        {{}, 0, 4, false, "Everyone won!", GameSoundKind::Win},
    };
    for (const auto& c : cases) {
        // The general text is built once by players_won and handed to player_text, which gives it
        // to clients who did not win.
        const std::string general = wm::players_won(c.winners, player_name);
        EXPECT_EQ(wm::player_text(c.winners, c.ships, P{c.client}, c.playing, player_name, general),
                  (wm::GameEndText{c.text, c.sound}))
            << c.text;
    }
}

TEST(GameEndTexts, WhenTeamsWin) {
    struct Case {
        std::set<TeamId> winners;
        std::size_t teams;
        // The client's team, or nullopt for a client in no team.
        std::optional<std::uint32_t> team;
        bool playing;
        std::string text;
        GameSoundKind sound;
    };
    using T = TeamId;
    // Membership decides here: team 1 gets congratulations even while not playing. "Teams" is
    // plural from two names on, and all teams winning gives Win to every client, with
    // congratulations only for a playing member.
    const Case cases[] = {
        {{}, 3, 0, true, "No team won the game!", GameSoundKind::End},
        {{T{1}}, 3, 1, true, "Congratulations! Your team won!", GameSoundKind::Win},
        {{T{1}}, 3, 0, true, "Team Blue won the game!", GameSoundKind::End},
        {{T{1}}, 3, std::nullopt, true, "Team Blue won the game!", GameSoundKind::End},
        {{T{0}, T{1}}, 3, 1, false, "Congratulations! Your team and team Red won!", GameSoundKind::Win},
        {{T{0}, T{1}}, 3, 2, true, "Teams Red and Blue won the game!", GameSoundKind::End},
        {{T{0}, T{1}, T{2}}, 4, 0, true, "Congratulations! Your team and teams Blue and Green won!",
         GameSoundKind::Win},
        {{T{0}, T{1}, T{9}}, 4, 3, true, "Teams Red, Blue and unknown won the game!", GameSoundKind::End},
        {{T{0}, T{1}}, 2, 0, true, "Congratulations! All teams won!", GameSoundKind::Win},
        {{T{0}, T{1}}, 2, std::nullopt, false, "All teams won!", GameSoundKind::Win},
    };
    for (const auto& c : cases) {
        const std::string general = wm::teams_won(c.winners, team_name);
        // Wraps the raw team number as a TeamId, keeping nullopt as it is.
        const std::optional<TeamId> team = c.team ? std::optional{T{*c.team}} : std::nullopt;
        EXPECT_EQ(wm::team_text(c.winners, c.teams, team, c.playing, team_name, general),
                  (wm::GameEndText{c.text, c.sound}))
            << c.text;
    }
}

// ---- the game through the tick ----

struct Match {
    Game game;
    std::vector<ScriptedClient> clients;
    // One client per tick, so that teams fill up in turn.
    Match(const std::string& keys, std::vector<std::pair<std::string, bool>> people) : game(Game::make(keys)) {
        for (const auto& [name, spectate] : people) {
            clients.push_back(game.connect(name, spectate));
            // The first client comes in with a zero-length tick and each later one after a full
            // step.
            game.tick(clients.size() == 1 ? 0.0f : step);
        }
        // One more step, so the last client's ship is in the world as well.
        game.tick(step);
        for (auto& c : clients) c.stream->take_sent();
    }
    // A reference to the live player scores, so a test can set a score before the tick that checks
    // it.
    std::map<PlayerId, int>& scores() { return game.server.scoring.scores.players.scores; }
};

TEST(GameEnd, EveryClientGetsItsTextAndCueAfterTheBroadcastOfThatMoment) {
    // Score 5 or more wins; S joins as a spectator.
    Match m("scoring: (win: Player(FirstTo((GreaterEqual, 5))))", {{"A", false}, {"B", false}, {"S", true}});
    m.scores()[PlayerId{1}] = 5;
    // The tick also carries an admin message, which the first client receives before any end text.
    m.game.tick(step, {"before"});
    // The spectator S gets the same general text and End sound as the losing player A.
    EXPECT_EQ(texts_and_sounds(m.clients[0].stream->sent),
              (std::vector<std::string>{"Notice:B won the game!", "Sound:End"}));
    EXPECT_EQ(texts_and_sounds(m.clients[1].stream->sent),
              (std::vector<std::string>{"Notice:Congratulations! You won!", "Sound:Win"}));
    EXPECT_EQ(texts_and_sounds(m.clients[2].stream->sent),
              (std::vector<std::string>{"Notice:B won the game!", "Sound:End"}));
    const auto got = show(m.clients[0].stream->sent);
    EXPECT_EQ(got.front(), "Admin:before");
    // The next game starts at once (no lobby): fresh scores from the next step.
    EXPECT_FALSE(m.game.server.in_lobby());
    m.game.tick(step);
    // Only the two players get fresh scores of 0; the spectator S has none.
    EXPECT_EQ(m.scores(), (std::map<PlayerId, int>{{PlayerId{0}, 0}, {PlayerId{1}, 0}}));
}

TEST(GameEnd, EliminatedPlayersSpectateUntilTheGameEndsThenPlayAgain) {
    // A score of -1 or lower eliminates a player.
    Match m("scoring: (win: Player(FirstTo((GreaterEqual, 5))), elimination: Player(FirstTo((LessEqual, -1))))",
            {{"A", false}, {"B", false}, {"C", false}});
    auto& server = m.game.server;
    m.scores()[PlayerId{0}] = -1;
    m.game.tick(step);
    // The eliminated player A turns into an automatic spectator and loses its ship in the same
    // step, and its score goes one step later.
    EXPECT_EQ(server.clients.at(PlayerId{0}).spectating, std::optional{SpectatingMode::Automatic});
    EXPECT_FALSE(server.world.players.contains(PlayerId{0}));
    m.game.tick(step);
    EXPECT_FALSE(m.scores().contains(PlayerId{0}));

    m.scores()[PlayerId{2}] = 5;
    // C reaching 5 ends the game; the eliminated A still gets the general text.
    m.game.tick(step);
    EXPECT_EQ(texts_and_sounds(m.clients[0].stream->sent),
              (std::vector<std::string>{"Notice:C won the game!", "Sound:End"}));
    // At the game end A stops spectating and gets a ship again, and the next step gives scores to
    // all three.
    EXPECT_EQ(server.clients.at(PlayerId{0}).spectating, std::nullopt);
    EXPECT_TRUE(server.world.players.contains(PlayerId{0}));
    m.game.tick(step);
    EXPECT_EQ(m.scores().size(), 3u);
}

TEST(GameEnd, TeamEliminationTakesTheWholeTeamOut) {
    Match m(R"(teams: [(name: "Red", colour: "red"), (name: "Blue", colour: "blue")],
               scoring: (controller: (events: [], remove_empty_teams: true), elimination: Team(FirstTo((LessEqual, -1)))))",
            {{"A", false}, {"B", false}, {"C", false}});
    auto& server = m.game.server;
    // A and C play for Red, B for Blue.
    ASSERT_EQ(server.world.players.at(PlayerId{2}).team, std::optional{TeamId{0}});
    // Setting Red's team score to -1 eliminates every Red player at once.
    server.scoring.scores.teams.scores[TeamId{0}] = -1;
    m.game.tick(step);
    EXPECT_EQ(server.world.players.size(), 1u);
    EXPECT_TRUE(server.world.players.contains(PlayerId{1}));
    // With remove_empty_teams on, the emptied Red team loses its score entry and only Blue's
    // remains.
    EXPECT_EQ(server.scoring.scores.teams.scores, (std::map<TeamId, int>{{TeamId{1}, 0}}));
}

TEST(GameEnd, TeamWinnersGetTheTeamTexts) {
    Match m(R"(teams: [(name: "Red", colour: "red"), (name: "Blue", colour: "blue")],
               scoring: (win: Team(FirstTo((GreaterEqual, 3)))))",
            {{"A", false}, {"B", false}, {"S", true}});
    // B plays for Blue, team 1, so Blue reaching 3 makes B's client the winner and A's client a
    // loser.
    m.game.server.scoring.scores.teams.scores[TeamId{1}] = 3;
    m.game.tick(step);
    EXPECT_EQ(texts_and_sounds(m.clients[0].stream->sent),
              (std::vector<std::string>{"Notice:Team Blue won the game!", "Sound:End"}));
    EXPECT_EQ(texts_and_sounds(m.clients[1].stream->sent),
              (std::vector<std::string>{"Notice:Congratulations! Your team won!", "Sound:Win"}));
}

TEST(GameEnd, AGameEndGoesBackToTheLobbyWhenItHasOne) {
    // SomeEmpty gives an empty winner set as soon as the game is playing.
    Match m("lobby: (time: 10.0, min_players: 1), scoring: (win: Player(SomeEmpty))", {{"A", false}});
    auto& server = m.game.server;
    // Start the game by a vote.
    server.lobby.new_ready.insert(PlayerId{0});
    m.game.tick(step);
    ASSERT_FALSE(server.in_lobby());
    m.clients[0].stream->take_sent();
    // An empty winner set ends the game in its first playing step.
    m.game.tick(step);
    EXPECT_EQ(texts_and_sounds(m.clients[0].stream->sent),
              (std::vector<std::string>{"Notice:Nobody won the game!", "Sound:End"}));
    EXPECT_TRUE(server.in_lobby());
    // Back in the lobby the countdown starts again from its full configured time, and the scores
    // are cleared.
    EXPECT_EQ(server.lobby.countdown, 10.0);
    ASSERT_TRUE(server.timer.has_value());
    EXPECT_TRUE(server.timer->paused);
    EXPECT_TRUE(m.scores().empty());
}

TEST(GameEnd, AnEmptiedGameReturnsToTheLobbyOnlyWhenItHasOne) {
    struct Case {
        const char* what;
        std::string keys;
        bool lobby;
    };
    const Case cases[] = {
        {"with a lobby", "lobby: (time: 10.0)", true},
        {"with a lobby that does not reset", "lobby: (time: 10.0, reset_if_no_players: false)", false},
        {"without a lobby", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Match m(c.keys, {{"A", false}});
        auto& server = m.game.server;
        // A game with a lobby starts in it, so one vote and a step start the game first.
        if (server.in_lobby()) {
            server.lobby.new_ready.insert(PlayerId{0});
            m.game.tick(step);
            m.clients[0].stream->take_sent();
        }
        ASSERT_FALSE(server.in_lobby());
        // Makes the next receive fail as a disconnect, so the tick removes the only client and
        // empties the game.
        m.clients[0].stream->receive_error = skarvelons::wire::message_stream::MsError::disconnected();
        m.game.tick(step);
        EXPECT_EQ(server.in_lobby(), c.lobby);
        // An emptied game sends no end text or sound to the client that left.
        EXPECT_EQ(texts_and_sounds(m.clients[0].stream->sent), std::vector<std::string>{});
    }
}

}  // namespace
