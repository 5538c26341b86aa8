// Scores that grow with the time played count world steps, not ticks: a real
// server runs two or three steps a tick, and a game that such a score decides
// ends in the tick that holds the deciding step, whatever the tick's length.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "tick_fixture.hpp"

// A named namespace: the unity build joins this file with its neighbours.
namespace timed_scores {

using namespace tick_test;
using skarvelons::world::player::id::PlayerId;

// One point every 0.101 s of play, 24.24 steps: each award falls well inside
// a step, clear of any rounding. The n-th comes in step ceil(24.24 n) of the
// game, so the 4th, which wins, in step 97.
constexpr std::uint64_t awards_after(std::uint64_t steps) { return steps * 100 / 2424; }
constexpr std::uint64_t deciding_step = 97;
static_assert(awards_after(deciding_step - 1) == 3 && awards_after(deciding_step) == 4);

const std::string win_at_four = "win: Player(FirstTo((GreaterEqual, 4)))";

std::map<std::uint32_t, int> player_scores(const Server& server) {
    std::map<std::uint32_t, int> out;
    for (const auto& [id, score] : server.scoring.scores.players.scores) out.emplace(id.value, score);
    return out;
}

TEST(TimedScores, AGameWonByATimedScoreEndsInTheTickHoldingTheDecidingStep) {
    struct Kind {
        const char* what;
        std::string scoring;
        bool b_scores;                   // B stands outside any zone
        std::vector<std::string> a_hears;  // at the end
    };
    const Kind kinds[] = {
        {"time", "scoring: (controller: (events: [(listener: Time(0.101), score: 1)]), " + win_at_four + ")", true,
         {"Notice:Congratulations! Everyone won!", "Sound:Win"}},
        {"occupation",
         "scoring: (controller: (events: [(listener: Occupation((p0: (-3, -3), p1: (3, 3), capture_time: 0.101, "
         "period: 0.101)), score: 1)]), " +
             win_at_four + ")",
         false, {"Notice:Congratulations! You won!", "Sound:Win"}},
    };
    // One step a tick, and the 2.5 and 12 of the real server's tick lengths.
    const float tick_lengths[] = {1.0f / 240.0f, 1.0f / 96.0f, 0.05f};
    for (const Kind& kind : kinds) {
        for (const float dt : tick_lengths) {
            SCOPED_TRACE(fmt::format("{} score, ticks of {} s", kind.what, dt));
            Game g = Game::make("lobby: (time: 10.0), " + kind.scoring);
            std::vector<ScriptedClient> clients;
            clients.push_back(g.connect("A"));
            clients.push_back(g.connect("B"));
            g.tick(0.0f);
            // Both vote: the game starts in the next step, its awards from
            // the step after.
            g.server.lobby.new_ready.insert(PlayerId{0});
            g.server.lobby.new_ready.insert(PlayerId{1});
            g.tick(step);
            ASSERT_FALSE(g.server.in_lobby());
            auto& ships = g.server.world.players;
            ASSERT_EQ(ships.size(), 2u);
            ships.at(PlayerId{0}).pos = {0.0f, 0.0f};
            ships.at(PlayerId{1}).pos = {15.0f, 15.0f};
            for (auto& [_, ship] : ships) ship.vel = {0.0f, 0.0f};
            clients[0].stream->take_sent();

            // Tick until the game ends; every tick before, the scores hold
            // the awards of the steps played so far.
            const std::uint64_t start = g.server.steps_run;
            std::uint64_t played = 0;
            std::uint64_t tick_from = 0;  // the first step of the last tick
            std::vector<std::string> heard;
            std::string first_wrong_scores;
            bool ended = false;
            while (!ended && played < 20 * deciding_step) {
                tick_from = played + 1;
                g.tick(dt);
                played = g.server.steps_run - start;
                heard = texts_and_sounds(clients[0].stream->take_sent());
                ended = !heard.empty() || g.server.in_lobby();
                if (ended) break;
                const int n = static_cast<int>(awards_after(played));
                const std::map<std::uint32_t, int> expected{{0, n}, {1, kind.b_scores ? n : 0}};
                const auto scores = player_scores(g.server);
                if (scores != expected && first_wrong_scores.empty()) {
                    first_wrong_scores = fmt::format("after {} steps: {}, expected {}", played,
                                                     testing::PrintToString(scores),
                                                     testing::PrintToString(expected));
                }
            }
            EXPECT_EQ(first_wrong_scores, "");
            if (!ended) {
                ADD_FAILURE() << "the game had not ended after " << played << " steps of play";
                continue;
            }
            EXPECT_TRUE(tick_from <= deciding_step && deciding_step <= played)
                << "the game ended in the tick of steps " << tick_from << " to " << played << " of play, not in the "
                << "one holding step " << deciding_step;
            // The winning step ended the game and went back to the lobby.
            EXPECT_EQ(heard, kind.a_hears);
            EXPECT_TRUE(g.server.in_lobby());
            EXPECT_TRUE(player_scores(g.server).empty());
        }
    }
}

}  // namespace timed_scores
