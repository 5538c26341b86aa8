/*
 * Tests of one server tick, each driving the real Server through the fixture's Game. A test queues
 * clients with connect, runs tick with a time and admin texts, and then reads what each scripted
 * stream sent. take_sent empties a stream's record, so later checks see only what the following
 * ticks sent. The checks cover the step clock, admission and its limits, ids and teams, failing
 * streams, the score table, the timer and the game as make_game builds it.
 */
#include <gtest/gtest.h>

#include "net/server/game_loop.hpp"
#include "net/server/make_game.hpp"
#include "tick_fixture.hpp"
#include "world/bullet/bullet.hpp"

namespace {

using namespace tick_test;
using skarvelons::net::server::TickedGame;
using skarvelons::net::server::make_game;
using skarvelons::wire::message_stream::MsError;
using skarvelons::world::player::id::PlayerId;

// Stops the build if Server no longer satisfies the TickedGame concept that the game loop drives.
static_assert(TickedGame<Server>);

// A game with client "a" admitted by a first tick, its welcome taken.
struct Joined1 {
    Game game = Game::make();
    ScriptedClient a = game.connect("a");
    // The first tick admits a even though no time has passed. Taking a's welcome means each test
    // counts only what its own ticks send.
    Joined1() {
        game.tick(0.0f);
        a.stream->take_sent();
    }
};

TEST(ServerTick, WorldStepsFollowTheElapsedTimeAndCatchUpAtMostOneSecond) {
    struct Case {
        const char* what;
        std::vector<float> dts;
        std::size_t updates;
        std::size_t skip_logs;
    };
    // Each dt adds to a clock of 1/240 s steps. Two half steps make one step. One second and half
    // a step makes 240 steps, with the half left over. A 30 s stall runs only 240 steps and logs
    // "run = 240" once. A step after the stall gives 241 in total, so the rest of the stall is
    // never run later.
    const Case cases[] = {
        {"no time passed", {0.0f}, 0, 0},
        {"one step", {step}, 1, 0},
        {"half a step twice", {step / 2.0f, step / 2.0f}, 1, 0},
        {"one second and a half step", {1.0f + step / 2.0f}, 240, 0},
        {"a stall of 30 s runs one second of steps", {30.0f}, 240, 1},
        {"after a stall the step clock starts over", {30.0f, step}, 241, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Joined1 j;
        LogLines logged;
        // A result of false means the game goes on. Only a closed listener or closed channel ends
        // it.
        for (float dt : c.dts) EXPECT_FALSE(j.game.tick(dt));
        // The stream is not emptied between the case's ticks, so the count covers all of its dts.
        EXPECT_EQ(count_updates(j.a.stream->sent), c.updates);
        EXPECT_EQ(logged.count_and_clear(", run = 240"), c.skip_logs);
    }
}

TEST(ServerTick, TicksOfOneNinetySixthRunFiveStepsPerTwoTicks) {
    Joined1 j;
    std::size_t total = 0;
    // A tick of 1/96 s is 2.5 steps, so each tick runs 2 or 3 steps by turns.
    for (int i = 0; i < 96; ++i) {
        j.game.tick(1.0f / 96.0f);
        const std::size_t n = count_updates(j.a.stream->take_sent());
        EXPECT_TRUE(n == 2 || n == 3) << n;
        total += n;
    }
    // Ninety-six such ticks make one second, about 240 steps. Float rounding of the step clock
    // allows one step either way.
    EXPECT_GE(total, 239u);
    EXPECT_LE(total, 241u);
}

TEST(ServerTick, ATickWithoutStepsDoesNothingAndKeepsTheAdminTexts) {
    Joined1 j;
    j.game.tick(step);
    j.a.stream->take_sent();
    // Records the flush count so the test can show that ticks running no step never flush.
    const std::size_t flushes = j.a.stream->flushes;
    ScriptedClient b = j.game.connect("b");
    j.a.stream->inbox.push_back(skarvelons::wire::message::InputPair{{}, 3});

    // Neither tick reaches a whole step: 0 + 1/4 step. Until one does, b is not admitted, a's
    // inbox is not read and nothing is sent, but the admin texts are kept.
    EXPECT_FALSE(j.game.tick(0.0f, {"first"}));
    EXPECT_FALSE(j.game.tick(step / 4.0f, {"second"}));
    EXPECT_FALSE(b.incoming->accepted);
    EXPECT_EQ(j.a.stream->inbox.size(), 1u);
    EXPECT_TRUE(j.a.stream->sent.empty());
    EXPECT_EQ(j.a.stream->flushes, flushes);

    // A quarter step plus one step runs one step. That step admits b, reads a's input and sends
    // all three held texts in the order they were given.
    j.game.tick(step, {"third"});
    EXPECT_TRUE(b.incoming->accepted);
    EXPECT_TRUE(j.a.stream->inbox.empty());
    const auto got = without_updates(j.a.stream->take_sent());
    ASSERT_GE(got.size(), 3u);
    EXPECT_EQ((std::vector<std::string>(got.begin(), got.begin() + 3)),
              (std::vector<std::string>{"Admin:first", "Admin:second", "Admin:third"}));
}

TEST(ServerTick, AJoiningClientGetsItsWelcomeBeforeTheBroadcastAndItsOwnTextsAfter) {
    Game g = Game::make(R"(instructions: Some("Read me"))", true);
    ScriptedClient a = g.connect("a");
    // The second argument turns on sanity checks. a's welcome is InitWorld with its id, then the
    // timer, the scores, the instructions and the spectator count.
    g.tick(0.0f);
    // The first tick also sends the timer to everybody.
    EXPECT_EQ(show(a.stream->take_sent()),
              (std::vector<std::string>{"InitWorld(0)", "Timer", "Scores", "Notice:Read me", "Spectators:0", "Timer"}));

    ScriptedClient b = g.connect("b", true);
    g.tick(step, {"hello"});
    // b joins as a spectator and is told of the count that includes it. The admin text of its
    // joining tick comes inside its welcome, and it gets no update of that step.
    EXPECT_EQ(show(b.stream->take_sent()), (std::vector<std::string>{"InitWorld(1)", "Timer", "Scores", "Admin:hello",
                                                                     "Notice:Read me", "Spectators:1"}));
    // The others: the admin text, the step's update, then the counts.
    EXPECT_EQ(show(a.stream->take_sent()), (std::vector<std::string>{"Admin:hello", "Update(0)", "Spectators:1"}));

    // The first sanity copy is due 0.25 s after the start and comes last.
    g.tick(0.25f);
    auto got = show(a.stream->take_sent());
    ASSERT_FALSE(got.empty());
    EXPECT_EQ(got.back(), "SanityCheck");
    EXPECT_EQ(std::count(got.begin(), got.end(), "SanityCheck"), 1);
    g.tick(step);
    got = show(a.stream->take_sent());
    // One step later the next copy is not yet due, so none is sent.
    EXPECT_EQ(std::count(got.begin(), got.end(), "SanityCheck"), 0);
}

TEST(ServerTick, ScoreChangesGoOnlyToClientsThatDidNotJustJoinAndAlsoWhenHidden) {
    // Without handlers both tables are hidden: the change still goes out, empty.
    for (const std::string keys : {"", "scoring: (controller: (events: []))"}) {
        SCOPED_TRACE(keys);
        Game g = Game::make(keys);
        ScriptedClient a = g.connect("a");
        g.tick(0.0f);
        a.stream->take_sent();
        g.tick(step);
        // A step in which no score changed sends nothing but the update.
        EXPECT_EQ(without_updates(a.stream->take_sent()), std::vector<std::string>{});
        // A new ship gets a score entry: the others learn it from the changes.
        ScriptedClient b = g.connect("b");
        g.tick(step);
        const auto sent = a.stream->take_sent();
        EXPECT_EQ(without_updates(sent), std::vector<std::string>{"DScores"});
        const auto& changes =
            std::get<skarvelons::wire::message::world_message::DScores>(
                std::get<skarvelons::wire::message::WorldMessage>(sent.back()))
                .changes;
        // With the default scoring, b's new entry is in the changes. With an empty event list the
        // tables are hidden, and the DScores still goes out with no players.
        EXPECT_EQ(changes.players.size(), keys.empty() ? 1u : 0u);
        // b joined in this tick, so it gets its welcome and no DScores.
        EXPECT_EQ(without_updates(b.stream->take_sent()),
                  (std::vector<std::string>{"InitWorld(1)", "Timer", "Scores", "Spectators:0"}));
    }
}

TEST(ServerTick, TheRunningTimerMovesByOneStepPerWorldStep) {
    struct Case {
        const char* what;
        std::string timer;
        double after;
    };
    // The step as a float, widened, so the expected times match the server's float arithmetic
    // within 1e-9. A paused timer keeps its value.
    const double s = static_cast<double>(1.0f / 240.0f);
    const Case cases[] = {
        {"down", "timer: Some((now: 10, limit: 0, counting: Down))", 10.0 - 241 * s},
        {"up", "timer: Some((now: 0, limit: 60, counting: Up))", 241 * s},
        {"paused", "timer: Some((now: 5, limit: 0, counting: Down, paused: true))", 5.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g = Game::make(c.timer);
        g.tick(0.0f);
        g.tick(1.0f + step / 2.0f);
        ASSERT_TRUE(g.server.timer.has_value());
        EXPECT_NEAR(g.server.timer->now, c.after, 1e-9);
    }
}

TEST(ServerTick, AdmissionRefusesClientsBeyondTheLimit) {
    Game g = Game::make("max_clients: Some(2)");
    ScriptedClient a = g.connect("a");
    ScriptedClient b = g.connect("b");
    ScriptedClient c = g.connect("c");
    LogLines logged;
    // Admission goes in connect order: a and b fill the limit of 2, and c is refused with the
    // limit in its text and a log line.
    g.tick(0.0f);
    EXPECT_TRUE(a.incoming->accepted);
    EXPECT_TRUE(b.incoming->accepted);
    EXPECT_FALSE(c.incoming->accepted);
    EXPECT_EQ(c.incoming->rejected, std::optional<std::string>("too many clients, limit is 2"));
    EXPECT_EQ(logged.count_and_clear("player rejected, source = scripted c"), 1u);
    EXPECT_EQ(g.server.client_count(), 2u);
}

// Within one tick and across ticks: clients counted by an address block,
// spectators too, up to the cap; clients not counted by one never refused.
TEST(ServerTick, AdmissionRefusesClientsBeyondTheCapOfTheirAddress) {
    Game g = Game::make();
    // The tests below rely on this default cap of 4.
    ASSERT_EQ(g.server.max_clients_per_address, 4u);
    struct Join {
        const char* name;
        std::optional<std::string> block;
        bool spectate;
    };
    // Four from block A are admitted: a1, a2 (a spectator, still counted), a3 and a4. That makes
    // a5 the fifth and the one refused. b1 counts toward B alone, and n1 and n2 have no block, so
    // nothing caps them.
    const Join first[] = {{"a1", "A", false}, {"a2", "A", true},  {"b1", "B", false}, {"a3", "A", false},
                          {"n1", {}, false},  {"a4", "A", false}, {"a5", "A", true},  {"n2", {}, false}};
    std::vector<ScriptedClient> joins;
    for (const auto& j : first) {
        joins.push_back(g.connect(j.name, j.spectate));
        joins.back().incoming->address_block = j.block;
    }
    LogLines logged;
    g.tick(0.0f);
    std::vector<std::string> answers;
    for (const auto& c : joins) answers.push_back(c.incoming->accepted ? "in" : c.incoming->rejected.value_or("?"));
    const std::string capped = "too many clients from your address, limit is 4";
    EXPECT_EQ(answers, (std::vector<std::string>{"in", "in", "in", "in", "in", "in", capped, "in"}));
    EXPECT_EQ(logged.count_and_clear("player rejected, source = scripted a5"), 1u);

    // One of A leaves: the next from A takes its place, and only one.
    joins[0].stream->receive_error = MsError::disconnected();
    g.tick(step);
    ScriptedClient again = g.connect("a6");
    again.incoming->address_block = "A";
    ScriptedClient more = g.connect("a7");
    more.incoming->address_block = "A";
    g.tick(step);
    EXPECT_TRUE(again.incoming->accepted);
    EXPECT_EQ(more.incoming->rejected, std::optional<std::string>(capped));
    // The seven admitted first, less a1, plus a6.
    EXPECT_EQ(g.server.client_count(), 7u);
}

TEST(ServerTick, PlayerIdsAreTheSmallestFree) {
    Game g = Game::make();
    // The first tick gives a, b and c ids 0, 1 and 2.
    ScriptedClient a = g.connect("a"), b = g.connect("b"), c = g.connect("c");
    g.tick(0.0f);
    b.stream->receive_error = MsError::disconnected();
    LogLines logged;
    g.tick(step);
    EXPECT_EQ(logged.count_and_clear("player (id = 1) left"), 1u);
    ScriptedClient d = g.connect("d");
    g.tick(step);
    ScriptedClient e = g.connect("e");
    g.tick(step);
    // d takes id 1, the one b freed, and e takes 3, since 0 to 2 are in use again. InitWorld
    // carries the id.
    EXPECT_EQ(show(d.stream->sent).front(), "InitWorld(1)");
    EXPECT_EQ(show(e.stream->sent).front(), "InitWorld(3)");
    EXPECT_EQ(g.server.clients.at(PlayerId{1}).style.name.view(), "d");
}

TEST(ServerTick, JoiningClientsGoToTheSmallestTeamInItsColour) {
    Game g = Game::make(R"(teams: [(name: "Red", colour: "red"), (name: "Blue", colour: "blue")])");
    // Each joiner goes to the team with the fewest members. With Red and Blue tied at one each,
    // the third goes to Red, so a tie goes to the earlier team.
    const std::string expected_team[] = {"Red", "Blue", "Red"};
    for (std::uint32_t i = 0; i < 3; ++i) {
        g.connect("p" + std::to_string(i));
        g.tick(step);
        const Client& c = g.server.clients.at(PlayerId{i});
        ASSERT_TRUE(c.team.has_value());
        const auto& team = g.server.world.teams.at(c.team->value);
        EXPECT_EQ(team.name.view(), expected_team[i]);
        // A team member takes its team's colour in place of the requested one, but keeps its own
        // name.
        EXPECT_EQ(c.style.colour, team.colour);
        EXPECT_EQ(c.style.name.view(), "p" + std::to_string(i));
    }

    Game plain = Game::make();
    plain.connect("solo");
    plain.tick(step);
    EXPECT_FALSE(plain.server.clients.at(PlayerId{0}).team.has_value());
    // With no teams, the colour asked for in the request is kept.
    EXPECT_EQ(plain.server.clients.at(PlayerId{0}).style.colour, (skarvelons::world::Colour{10, 20, 30}));
}

TEST(ServerTick, ANewClientPlaysUnlessItAsksToSpectateOrTheGameRunsWithoutMidgameJoins) {
    struct Case {
        const char* what;
        std::string keys;
        bool spectate;
        std::optional<SpectatingMode> expected;
    };
    // A nullopt means the client plays and gets a ship. A game already running without midgame
    // joins makes it an Automatic spectator. In a lobby the same setting still lets it play.
    // Asking to spectate always gives Manual.
    const Case cases[] = {
        {"running game", "", false, std::nullopt},
        {"asks to spectate", "", true, SpectatingMode::Manual},
        {"running game without midgame joins", "scoring: (can_join_midgame: false)", false, SpectatingMode::Automatic},
        {"lobby without midgame joins", "scoring: (can_join_midgame: false), lobby: (time: 30.0)", false,
         std::nullopt},
        {"lobby, asks to spectate", "lobby: (time: 30.0)", true, SpectatingMode::Manual},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g = Game::make(c.keys);
        LogLines logged;
        g.connect("x", c.spectate);
        g.tick(step);
        EXPECT_EQ(g.server.clients.at(PlayerId{0}).spectating, c.expected);
        EXPECT_EQ(g.server.world.players.contains(PlayerId{0}), !c.expected.has_value());
        EXPECT_EQ(logged.count_and_clear(
                      fmt::format("player (id = 0) joined, spectating = {}, name = \"x\", source = scripted x",
                                  spectating_text(c.expected))),
                  1u);
    }
}

// A stream that removed its client itself when a flush failed (held back
// for the hold limit) is logged as a removal, with what was measured.
TEST(ServerTick, AClientWhoseStreamFailsGetsNothingMoreAndLeavesOnce) {
    using skarvelons::wire::Removal;
    struct Case {
        const char* what;
        bool on_flush;
        MsError error;
        std::optional<Removal> removed;  // by the stream itself
        std::string warning;             // none: no line
    };
    const Case cases[] = {
        {"send fails with an error", false, MsError::other("boom"), std::nullopt,
         "player (id = 0) disconnected with an error: boom"},
        {"flush fails with an error", true, MsError::other("boom"), std::nullopt,
         "player (id = 0) disconnected with an error: boom"},
        {"send finds it disconnected", false, MsError::disconnected(std::string("gone")), std::nullopt, ""},
        {"flush finds it held back for the hold limit", true, MsError::other("sync sender is full"),
         Removal{Removal::Cause::FellBehind, std::chrono::seconds(30)},
         "player (id = 0) removed for falling 30 s behind the game"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Game g = Game::make();
        ScriptedClient a = g.connect("a"), b = g.connect("b");
        g.tick(0.0f);
        (c.on_flush ? a.stream->flush_error : a.stream->send_error) = c.error;
        // Plays a stream that has already removed its client itself, so the warning names the
        // cause and the duration it measured.
        a.stream->removed = c.removed;
        LogLines logged;
        b.stream->take_sent();
        // a fails while this tick sends. b must still get the admin text and nothing about a's
        // failure.
        g.tick(step, {"note"});
        EXPECT_TRUE(g.server.clients.at(PlayerId{0}).leaving);
        const std::vector<std::string> lines = logged.capture.take_lines();
        std::size_t warnings = 0;
        for (const std::string& line : lines) {
            if (line.find("disconnected with an error") != std::string::npos || line.find(" removed for ") != std::string::npos) {
                ++warnings;
                // The line must end with the case's warning, not just contain it.
                EXPECT_NE(line.find(c.warning + "\n"), std::string::npos) << line;
            }
        }
        // A plain disconnect logs no warning. Every other case logs exactly one.
        EXPECT_EQ(warnings, c.warning.empty() ? 0u : 1u);
        EXPECT_EQ(without_updates(b.stream->take_sent()), std::vector<std::string>{"Admin:note"});

        // Two more ticks let the leaving client go. "left" must be logged only once, and the
        // failed stream must never be used again.
        g.tick(step);
        g.tick(step);
        EXPECT_EQ(logged.count_and_clear("player (id = 0) left"), 1u);
        EXPECT_FALSE(g.server.clients.contains(PlayerId{0}));
        EXPECT_FALSE(g.server.world.players.contains(PlayerId{0}));
        EXPECT_FALSE(a.stream->used_after_failure);
    }
}

TEST(ServerTick, ClientsThatFailOrBreakTheProtocolWhileReadAreRemovedInTheSameTick) {
    struct Case {
        const char* what;
        std::optional<MsError> error;
        bool forbidden;
        std::string warning;
    };
    const Case cases[] = {
        {"disconnected", MsError::disconnected(), false, ""},
        {"error", MsError::other("reset by peer"), false, "player (id = 0) disconnected with an error: reset by peer"},
        {"server message from a client", std::nullopt, true,
         "player (id = 0) violated the protocol, sending an invalid message"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Joined1 j;
        j.a.stream->receive_error = c.error;
        if (c.forbidden) {
            // A world message belongs to the server; a client that sends one breaks the protocol.
            j.a.stream->inbox.push_back(skarvelons::wire::message::WorldMessage{
                skarvelons::wire::message::world_message::GameSound{}});
        }
        LogLines logged;
        j.game.tick(step);
        if (!c.warning.empty()) {
            EXPECT_EQ(logged.count_and_clear(c.warning), 1u);
        }
        // A failure found while reading removes both the client and its ship in the tick that read
        // it, without the leaving delay of a failed send.
        EXPECT_EQ(j.game.server.client_count(), 0u);
        EXPECT_EQ(j.game.server.player_count(), 0u);
    }
}

TEST(ServerTick, AClosedListenerEndsTheGameAfterAdmittingWhatCameBefore) {
    Joined1 j;
    ScriptedClient b = j.game.connect("b");
    j.game.listener->closed = true;
    // A true result ends the game. The client that arrived before the close is still admitted, but
    // nothing is sent in this tick, not even the admin text.
    EXPECT_TRUE(j.game.tick(step, {"late"}));
    EXPECT_TRUE(b.incoming->accepted);
    EXPECT_EQ(j.game.server.client_count(), 2u);
    EXPECT_TRUE(j.a.stream->sent.empty());
    EXPECT_TRUE(b.stream->sent.empty());

    // Closes each remaining stream and empties the client table.
    j.game.server.close_clients();
    EXPECT_TRUE(j.a.stream->closed);
    EXPECT_TRUE(b.stream->closed);
    EXPECT_EQ(j.game.server.client_count(), 0u);
}

TEST(ServerTick, SpectatorsGetUpdatesWithTheirAcknowledgement) {
    Game g = Game::make();
    ScriptedClient a = g.connect("a", true);
    g.tick(0.0f);
    a.stream->take_sent();
    // The pair covers two steps of input from a spectator.
    a.stream->inbox.push_back(skarvelons::wire::message::InputPair{{}, 2});
    g.tick(3.0f * step);
    // Across three steps the acknowledgement reaches 2 and stays there once the input runs out,
    // while no ship is made.
    EXPECT_EQ(show(a.stream->take_sent()), (std::vector<std::string>{"Update(1)", "Update(2)", "Update(2)"}));
    EXPECT_TRUE(g.server.world.players.empty());
}

// A ship's bullets fly on when its client leaves; a newcomer that takes
// over the freed id must not be credited with their kills.
TEST(ServerTick, AFreedIdIsNotCreditedWithThePreviousOwnersKills) {
    Game g = Game::make();
    ScriptedClient a = g.connect("a"), b = g.connect("b");
    g.tick(0.0f);
    const auto victim = g.server.world.players.at(PlayerId{1}).pos;

    skarvelons::world::bullet::Bullet shot;
    // Ten units from B: the next step does not reach it, so the bullet outlives its owner's
    // leaving.
    shot.pos = {victim.x + 10.0f, victim.y};
    shot.damage = 1000.0f;
    shot.player_owner = PlayerId{0};
    g.server.world.bullets.bullets.push_back(shot);

    a.stream->receive_error = MsError::disconnected();
    g.tick(step);
    ASSERT_FALSE(g.server.clients.contains(PlayerId{0}));
    ASSERT_EQ(g.server.world.bullets.bullets.size(), 1u);
    // Leaving clears the owner of the bullets still in flight, so nobody is tied to them.
    EXPECT_FALSE(g.server.world.bullets.bullets[0].player_owner.has_value());

    ScriptedClient c = g.connect("c");
    g.tick(step);
    // c gets the freed id 0 and a fresh score of 0.
    ASSERT_EQ(show(c.stream->sent).front(), "InitWorld(0)");
    ASSERT_TRUE(g.server.world.players.contains(PlayerId{0}));
    EXPECT_EQ(g.server.scoring.scores.players.scores.at(PlayerId{0}), 0);

    // Now the bullet reaches its victim.
    g.server.world.bullets.bullets.at(0).pos = g.server.world.players.at(PlayerId{1}).pos;
    // The ownerless bullet kills B and is used up, and neither player's score moves: id 0 gets no
    // credit for the kill.
    g.tick(step);
    EXPECT_TRUE(g.server.world.bullets.bullets.empty());
    EXPECT_EQ(g.server.scoring.scores.players.scores.at(PlayerId{0}), 0);
    EXPECT_EQ(g.server.scoring.scores.players.scores.at(PlayerId{1}), 0);
}

// After each step of a game the player table holds exactly the ships: an
// entry kept keeps its score, a ship without one starts from zero.
TEST(ServerTick, ThePlayerTableFollowsTheShipsAfterEveryStep) {
    struct Case {
        const char* name;
        std::map<PlayerId, int> before;
        std::map<PlayerId, int> after;
    };
    const PlayerId p0{0}, p1{1}, p2{2}, p3{3}, p4{4}, p8{8};
    // The ships are 0, 1 and 2. In "gaps and strangers", 1 keeps its 5, 4 and 8 are dropped, and 0
    // and 2 are added at 0.
    const Case cases[] = {
        {"empty", {}, {{p0, 0}, {p1, 0}, {p2, 0}}},
        {"exactly the ships", {{p0, 4}, {p1, 5}, {p2, 6}}, {{p0, 4}, {p1, 5}, {p2, 6}}},
        {"gaps and strangers", {{p1, 5}, {p4, 9}, {p8, 1}}, {{p0, 0}, {p1, 5}, {p2, 0}}},
        {"a stranger among the ships", {{p0, 3}, {p2, 7}, {p3, 1}}, {{p0, 3}, {p1, 0}, {p2, 7}}},
        {"strangers only", {{p3, 1}, {p4, 2}}, {{p0, 0}, {p1, 0}, {p2, 0}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Game g = Game::make();
        ScriptedClient a = g.connect("a"), b = g.connect("b"), d = g.connect("d");
        g.tick(0.0f);
        ASSERT_EQ(g.server.world.players.size(), 3u);
        ASSERT_FALSE(g.server.in_lobby());
        g.server.scoring.scores.players.scores = c.before;
        g.tick(step);
        EXPECT_EQ(g.server.scoring.scores.players.scores, c.after);
    }
}

// A ship inside an occupation zone scores through the tick (first at once,
// then every period); one outside scores nothing.
TEST(ServerTick, AShipInAnOccupationZoneScoresEveryPeriod) {
    Game g = Game::make(
        "scoring: (controller: (events: [(listener: Occupation((p0: (-3, -3), p1: (3, 3), period: 0.25)), "
        "score: 5)]))");
    ScriptedClient a = g.connect("a"), b = g.connect("b");
    g.tick(0.0f);
    ASSERT_EQ(g.server.world.players.size(), 2u);
    g.server.world.players.at(PlayerId{0}).pos = {0.0f, 0.0f};
    g.server.world.players.at(PlayerId{1}).pos = {15.0f, 15.0f};
    // Whoever spawned inside starts over.
    for (auto* sub : {&g.server.scoring.controller.player, &g.server.scoring.controller.team}) {
        for (auto& zone : sub->zones) zone.occupants.clear();
    }
    const auto before = g.server.scoring.scores.players.scores;
    // A hundred steps is about 0.42 s. A scores 5 on entering and 5 more at 0.25 s, 10 in all,
    // while B outside gains nothing.
    for (int i = 0; i < 100; ++i) g.tick(step);
    const auto& scores = g.server.scoring.scores.players.scores;
    EXPECT_EQ(scores.at(PlayerId{0}) - before.at(PlayerId{0}), 10);
    EXPECT_EQ(scores.at(PlayerId{1}), before.at(PlayerId{1}));
}

// The game as the server process builds it: connections arrive through the
// channel, and the game ends once every sender is gone.
TEST(ServerTick, AGameMadeForTheRouterListensOnItsChannel) {
    auto config = deserialise_config("(" + open_world + ")");
    ASSERT_TRUE(config.has_value());
    // Gives the server with its channel listener already in place, and the sender that feeds it.
    auto made = make_game(std::move(*config), "config.ron", false);
    ASSERT_TRUE(made.has_value()) << made.error();
    auto& [server, sender] = *made;

    ScriptedClient a;
    ASSERT_TRUE(sender
                    .try_send(skarvelons::wire::connection_listener::Incoming{
                        std::make_unique<skarvelons::test_support::ScriptedIncoming>(a.stream, a.incoming),
                        request("a")})
                    .has_value());
    // The first update admits the connection sent through the channel.
    EXPECT_FALSE(server.update(0.0f, {}));
    EXPECT_EQ(server.client_count(), 1u);
    EXPECT_EQ(server.player_count(), 1u);

    { auto gone = std::move(sender); }
    EXPECT_TRUE(server.update(step, {}));

    // "nope" parses as a configuration but is not a colour, so make_game refuses it with the teams
    // error.
    auto bad = deserialise_config("(" + open_world + R"(, teams: [(name: "A", colour: "nope")]))");
    ASSERT_TRUE(bad.has_value());
    auto refused = make_game(std::move(*bad), "config.ron", false);
    ASSERT_FALSE(refused.has_value());
    EXPECT_TRUE(refused.error().starts_with("invalid teams: ")) << refused.error();
}

}  // namespace
