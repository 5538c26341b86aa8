// The order of the phases of a server step, as the clients see it: the
// events before the core, the removal of ships without input, the core, the
// scoring, the end-of-step rules, the spectating changes and the update
// messages. Each row plays one small scene through the real tick and pins
// what a playing client receives in the tick that matters and the one
// after. Exchanging any two of the seven phases fails at least one row, and
// so does a capture scored after the win check; the comment on each row says
// which exchanges it notices.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "tick_fixture.hpp"

// A named namespace: the unity build joins this file with its neighbours.
namespace step_order {

using namespace tick_test;
using skarvelons::test_support::MsError;
using skarvelons::world::player::id::PlayerId;
using skarvelons::world::team::TeamId;
namespace msg = skarvelons::wire::message;
namespace wm = msg::world_message;
namespace ev = skarvelons::world::event;

// A world event as its name and player: "NewPlayer 2". Items are left out:
// they spawn by chance and no row is about them.
std::optional<std::string> event_line(const ev::WorldEvent& e) {
    return std::visit(
        [](const auto& v) -> std::optional<std::string> {
            using V = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<V, ev::NewAmmoCrate> || std::is_same_v<V, ev::NewPowerup>) {
                return std::nullopt;
            } else if constexpr (requires { v.id.value; }) {
                return fmt::format("{} {}", V::variant_name, v.id.value);
            } else {
                return std::string(V::variant_name);
            }
        },
        e);
}

std::string events_line(const std::vector<ev::WorldEvent>& events) {
    std::vector<std::string> out;
    for (const auto& e : events) {
        if (auto l = event_line(e)) out.push_back(std::move(*l));
    }
    return fmt::format("[{}]", fmt::join(out, ", "));
}

template <class Id>
std::string changes_line(const std::map<Id, std::optional<int>>& changes) {
    std::vector<std::string> out;
    for (const auto& [id, score] : changes) {
        out.push_back(score ? fmt::format("{}: {}", id.value, *score) : fmt::format("{}: gone", id.value));
    }
    return fmt::format("{{{}}}", fmt::join(out, ", "));
}

// One received message as a line: an update with its events and inputs,
// score changes with their entries, anything else as `show` writes it.
std::string line(const Message& m) {
    if (const auto* w = std::get_if<msg::WorldMessage>(&m)) {
        if (const auto* u = std::get_if<wm::Update>(w)) {
            std::vector<std::uint32_t> inputs;
            for (const auto& [id, _] : u->update.players) inputs.push_back(id.value);
            return fmt::format("Update pre {} inputs [{}] post {}", events_line(u->update.pre_events),
                               fmt::join(inputs, ", "), events_line(u->update.post_events));
        }
        if (const auto* d = std::get_if<wm::DScores>(w)) {
            return fmt::format("DScores players {} teams {}", changes_line(d->changes.players),
                               changes_line(d->changes.teams));
        }
    }
    return show(m);
}

std::vector<std::string> lines(const std::vector<Message>& ms) {
    std::vector<std::string> out;
    for (const auto& m : ms) out.push_back(line(m));
    return out;
}

// A game in which A (id 0) and B (id 1) play, standing still far apart,
// everything they were sent so far read.
struct Scene {
    Game game;
    std::vector<ScriptedClient> clients;

    explicit Scene(const std::string& keys) : game(Game::make(keys)) {
        clients.push_back(game.connect("A"));
        clients.push_back(game.connect("B"));
        game.tick(0.0f);
        game.tick(step);
        auto& players = game.server.world.players;
        EXPECT_EQ(players.size(), 2u);
        EXPECT_FALSE(game.server.in_lobby());
        players.at(PlayerId{0}).pos = {-10.0f, 0.0f};
        players.at(PlayerId{1}).pos = {10.0f, 0.0f};
        for (auto& [_, p] : players) p.vel = {0.0f, 0.0f};
        for (auto& c : clients) c.stream->take_sent();
    }

    // A bullet of A's resting on B: the next core kills B.
    void shoot_b() {
        skarvelons::world::bullet::Bullet shot;
        shot.pos = game.server.world.players.at(PlayerId{1}).pos;
        shot.damage = 1000.0f;
        shot.player_owner = PlayerId{0};
        game.server.world.bullets.bullets.push_back(shot);
    }

    // What A receives in the next two ticks, one step each.
    std::pair<std::vector<std::string>, std::vector<std::string>> two_ticks() {
        game.tick(step);
        auto first = lines(clients[0].stream->take_sent());
        game.tick(step);
        return {std::move(first), lines(clients[0].stream->take_sent())};
    }
};

const std::string first_to_one = "scoring: (win: Player(FirstTo((GreaterEqual, 1))))";

TEST(StepOrder, WhatAClientReceivesFollowsThePhasesOfTheStep) {
    struct Row {
        const char* what;
        std::string keys;
        void (*arrange)(Scene&);
        std::vector<std::string> seen;  // by A in the tick of the scene
        std::vector<std::string> next;  // and in the tick after
    };
    const Row rows[] = {
        // A's bullet kills B in the core; the kill scores and the end-of-step
        // rules end the game in that very step, their texts ahead of the
        // step's update, which carries B's respawn and the reset. Scoring
        // ahead of the core never sees the kill; end-of-step rules ahead of
        // the scoring end the game a step late; an update built ahead of
        // them comes before the texts, without the reset.
        {"kill", first_to_one, [](Scene& s) { s.shoot_b(); },
         {"Notice:Congratulations! You won!", "Sound:Win",
          "Update pre [] inputs [0, 1] post [PlayerPos 1, PlayerVel 1, PlayerAmmo 1, ClearItems, RevivePlayer 0, "
          "PlayerPos 0, PlayerAmmo 0, RevivePlayer 1, PlayerPos 1, PlayerAmmo 1]",
          "DScores players {0: gone, 1: gone} teams {}", "Timer"},
         {"Update pre [] inputs [0, 1] post []", "DScores players {0: 0, 1: 0} teams {}"}},
        // A carries team Blue's flag into team Red's base, where both A and B
        // play: within the end-of-step rules the capture scores ahead of the
        // win check, which ends the game in the capture's own step, the flag
        // home and the reset in that step's update. Scoring the capture
        // after the check ends the game a step late.
        {"capture",
         R"(teams: [(name: "Red", colour: "red", base: Some((p0: (-15, -5), p1: (-5, 5)))),
                    (name: "Blue", colour: "blue", base: Some((p0: (5, 10), p1: (15, 20))))],
            flags: [(team: TeamId(1), default_pos: (10, 15))],
            scoring: (controller: (events: [(listener: Flag(None), score: 1)]), win: Team(FirstTo((GreaterEqual, 1)))))",
         [](Scene& s) {
             ASSERT_EQ(s.game.server.world.players.at(PlayerId{0}).team, std::optional{TeamId{0}});
             // Carried by A, its glide over: drawn just above A.
             s.game.server.world.flags.at(0).state =
                 skarvelons::world::flag::Following{PlayerId{0}, {{0.0f, 0.0f}, 1.0f}};
         },
         {"Notice:Congratulations! Your team won!", "Sound:Win",
          "Update pre [] inputs [0, 1] post [FlagState, ClearItems, RevivePlayer 0, PlayerPos 0, PlayerAmmo 0, "
          "RevivePlayer 1, PlayerPos 1, PlayerAmmo 1]",
          "DScores players {} teams {0: gone, 1: gone}", "Timer"},
         {"Update pre [] inputs [0, 1] post []", "DScores players {} teams {0: 0, 1: 0}"}},
        // The kill takes B to -1: the end-of-step rules eliminate B and the
        // spectating changes take its ship out in the same step, inside that
        // step's update. Spectating changes ahead of the rules, or an update
        // built ahead of the changes, leave B's ship in the step.
        {"elimination",
         "scoring: (controller: (events: [(listener: Kill, score: 1), (listener: Death, score: -1, output: Player)]), "
         "elimination: Player(FirstTo((LessEqual, -1))))",
         [](Scene& s) { s.shoot_b(); },
         {"Update pre [] inputs [0, 1] post [PlayerPos 1, PlayerVel 1, PlayerAmmo 1, RemovePlayer 1]",
          "DScores players {0: 1, 1: gone} teams {}", "Spectators:1"},
         {"Update pre [] inputs [0] post []"}},
        // B's client drops just as a bullet would kill B: its ship goes ahead
        // of the core (no kill, no win) and of the end-of-step rules (its
        // score goes in this tick). A removal after the core lets the kill
        // end the game.
        {"leaver", first_to_one,
         [](Scene& s) {
             s.shoot_b();
             s.clients[1].stream->receive_error = MsError::disconnected();
         },
         {"Update pre [] inputs [0] post []", "DScores players {1: gone} teams {}"},
         {"Update pre [] inputs [0] post []"}},
        // C's ship comes with the events ahead of the end-of-step rules, which
        // give it a score: the others learn it in the tick C joined.
        {"joiner", first_to_one, [](Scene& s) { s.clients.push_back(s.game.connect("C")); },
         {"Update pre [NewPlayer 2, PlayerPos 2, PlayerAmmo 2] inputs [0, 1, 2] post []",
          "DScores players {2: 0} teams {}"},
         {"Update pre [] inputs [0, 1, 2] post []"}},
        // G connects and drops in one tick: its ship comes with the events
        // ahead of the core and, having no input, goes in the removal that
        // follows them. A removal ahead of those events, or after the
        // end-of-step rules, leaves the ship there when the rules give it a
        // score.
        {"ghost", first_to_one,
         [](Scene& s) {
             s.clients.push_back(s.game.connect("G"));
             s.clients.back().stream->receive_error = MsError::disconnected();
         },
         {"Update pre [NewPlayer 2, PlayerPos 2, PlayerAmmo 2] inputs [0, 1] post []"},
         {"Update pre [] inputs [0, 1] post []"}},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Scene scene(row.keys);
        row.arrange(scene);
        const auto [seen, next] = scene.two_ticks();
        EXPECT_EQ(seen, row.seen);
        EXPECT_EQ(next, row.next);
    }
}

}  // namespace step_order
