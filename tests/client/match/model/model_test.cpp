/*
 * Drives the client match model over a scripted in-memory stream whose shared state plays the
 * server's side. Tests push messages into its inbox or set errors on it, run one frame through
 * Model::update, and then inspect the model, what the headless view received (sounds, decor, text,
 * camera, follow) and what the model sent back. ScriptedMatch builds a Client from an InitWorld
 * with block size 1, wraps it in a Model and starts the view on the own player. push_step queues
 * one server Update in which the named players play with idle input. The cases cover the client's
 * limits and the error lines they give, a lost connection, received messages, outgoing inputs,
 * sanity copies, hit and crate effects and camera following.
 */
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "client/match/model/model.hpp"
#include "net/client/client.hpp"
#include "support/headless_view.hpp"
#include "support/log_capture.hpp"
#include "support/scripted_stream.hpp"
#include "support/world_builder.hpp"

namespace {
using namespace skarvelons;
namespace msg = skarvelons::wire::message;
using skarvelons::client::match::MatchInput;
using skarvelons::client::match::model::ClientError;
using skarvelons::test::HeadlessView;
using skarvelons::client::match::model::Model;
using test::pid;
using world::smooth::SoundEvent;

// The scripted stream as a networked one, for the datagram path.
class NetworkedScripted final : public skarvelons::wire::MessageStream {
public:
    explicit NetworkedScripted(std::shared_ptr<test_support::StreamState> s) : inner_(std::move(s)) {}
    std::expected<void, skarvelons::wire::MsError> send(msg::Message m) override { return inner_.send(std::move(m)); }
    std::expected<std::optional<msg::Message>, skarvelons::wire::MsError> receive() override { return inner_.receive(); }
    std::expected<void, skarvelons::wire::MsError> flush() override { return inner_.flush(); }
    // Reporting networked is what makes the model add a bulk update after its inputs, as the
    // "playing networked" case of ModelSending expects.
    bool is_networked() const override { return true; }
    std::chrono::nanoseconds ping() const override { return {}; }
    skarvelons::wire::Security security() const override { return skarvelons::wire::Security::Secure; }

private:
    // Every call is passed on to the plain scripted stream, so both kinds share the same inbox,
    // sent list and error fields.
    test_support::ScriptedStream inner_;
};

// A model over a scripted stream, joined to `world` as player `own`.
struct ScriptedMatch {
    // The shared state is the server's end. Tests fill inbox and set receive_error, flush_error or
    // lost before a frame, and read sent and flushes after it.
    std::shared_ptr<test_support::StreamState> stream = std::make_shared<test_support::StreamState>();
    std::unique_ptr<Model> model;
    HeadlessView view;
    MatchInput input;

    // By default the own player is 1, sanity checks are on and the stream is the in-process kind.
    explicit ScriptedMatch(world::World world, world::PlayerId own = pid(1), bool sanity = true, bool networked = false) {
        msg::world_message::InitWorld init;
        init.id = own;
        init.world = std::move(world);
        init.block_size = utils::NonZeroU32::must(1);
        skarvelons::wire::BoxedMessageStream s;
        if (networked) {
            s = std::make_unique<NetworkedScripted>(stream);
        } else {
            s = std::make_unique<test_support::ScriptedStream>(stream);
        }
        auto joined = skarvelons::net::client::Client::build(msg::WorldMessage{std::move(init)}, std::move(s), sanity);
        EXPECT_TRUE(joined.has_value());
        model = std::make_unique<Model>(std::move(*joined));
        // The view starts without a window size.
        view.start(model->world, own);
    }
    void push(msg::Message m) { stream->inbox.push_back(std::move(m)); }
    void push_world(msg::WorldMessage m) { push(msg::Message{std::move(m)}); }
    // A server step in which `ids` play with idle input.
    void push_step(std::vector<std::uint32_t> ids, std::uint64_t ack = 0) {
        msg::world_message::Update u;
        for (auto id : ids) u.update.players[pid(id)] = world::PlayerUpdate{};
        u.acked_steps = ack;
        push_world(std::move(u));
    }
    std::expected<void, ClientError> frame(std::uint32_t steps = 1) {
        // steps defaults to one, and every frame is given the same tick phase of -0.002.
        return model->update(view, input, steps, -0.002f);
    }
};

// Two ships 10 units apart on x in a 100 by 100 world. Player 1, at the origin, is the own ship
// unless a test picks another id.
world::World model_two_ships() {
    world::World w = test::world_of_size(100, 100);
    w.players.emplace(pid(1), test::ship_at({0, 0}));
    w.players.emplace(pid(2), test::ship_at({10, 0}));
    return w;
}

msg::Message notice_text(std::string t) {
    return msg::MiscMessage{msg::misc_message::TextOutput{msg::text_output::Notice{msg::Text::new_truncate(t)}}};
}

// Each case gets a fresh match, queues its messages or errors, and runs a single frame. The limits
// shown are 14400 updates, 4096 texts and 1024 player or team scores: one entry more ends the
// frame with a limit error naming the counter.
TEST(ModelReceive, ServerLimitsEndTheMatchAtTheFirstEntryBeyondThem) {
    struct Case {
        std::string name;
        std::function<void(ScriptedMatch&)> fill;
        std::optional<ClientError> error;
    };
    auto scores = [](std::size_t players, std::size_t teams) {
        msg::world_message::Scores s;
        for (std::uint32_t i = 0; i < players; ++i) s.scores.players.scores[pid(i)] = 1;
        for (std::uint32_t i = 0; i < teams; ++i) s.scores.teams.scores[world::TeamId(i)] = 1;
        return s;
    };
    const std::vector<Case> cases{
        {"14400 updates", [](ScriptedMatch& m) { for (int i = 0; i < 14400; ++i) m.push_step({}); }, std::nullopt},
        {"14401 updates", [](ScriptedMatch& m) { for (int i = 0; i < 14401; ++i) m.push_step({}); },
         ClientError::limit("too many steps accumulated")},
        {"4096 texts", [](ScriptedMatch& m) { for (int i = 0; i < 4096; ++i) m.push(notice_text("x")); }, std::nullopt},
        {"4097 texts", [](ScriptedMatch& m) { for (int i = 0; i < 4097; ++i) m.push(notice_text("x")); },
         ClientError::limit("too much server text output accumulated")},
        {"1024 scores", [&](ScriptedMatch& m) { m.push_world(scores(1024, 1024)); }, std::nullopt},
        {"1025 player scores", [&](ScriptedMatch& m) { m.push_world(scores(1025, 0)); }, ClientError::limit("too many scores")},
        {"1025 team scores", [&](ScriptedMatch& m) { m.push_world(scores(0, 1025)); }, ClientError::limit("too many scores")},
        {"changes beyond 1024",
         [&](ScriptedMatch& m) {
             // 1024 player scores fit. A change for the new id 5000 would make 1025, so the limit
             // is counted on the scores after the change is applied.
             m.push_world(scores(1024, 0));
             msg::world_message::DScores d;
             d.changes.players[pid(5000)] = 3;
             m.push_world(d);
         },
         ClientError::limit("too many scores")},
        {"InitWorld again", [](ScriptedMatch& m) { m.push_world(msg::world_message::InitWorld{}); },
         ClientError::protocol("sending an invalid message")},
        {"an input from the server", [](ScriptedMatch& m) { m.push(msg::InputPair{}); },
         ClientError::protocol("sending an invalid message")},
        {"a disconnection", [](ScriptedMatch& m) { m.stream->receive_error = skarvelons::wire::MsError::disconnected("bye"); },
         ClientError{ClientError::Kind::Disconnected, "bye"}},
        {"a stream failure", [](ScriptedMatch& m) { m.stream->receive_error = skarvelons::wire::MsError::other("reset"); },
         ClientError{ClientError::Kind::Stream, "reset"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMatch m(model_two_ships());
        c.fill(m);
        auto r = m.frame();
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().log_line();
        }
    }
}

// log_line prefixes each kind with its own words and appends the reason after ": " only when there
// is one, as the two Disconnected cases show.
TEST(ModelReceive, ErrorsReadAsTheMatchStateLogsThem) {
    struct Case {
        ClientError e;
        std::string line;
    };
    for (const Case& c : std::vector<Case>{
             {{ClientError::Kind::Disconnected, std::nullopt}, "server disconnected"},
             {{ClientError::Kind::Disconnected, "gone"}, "server disconnected: gone"},
             {{ClientError::Kind::Stream, "x"}, "server error and disconnection: x"},
             {ClientError::protocol("y"), "disconnecting after server violated protocol: y"},
             {ClientError::limit("z"), "disconnecting after client limit violated: z"},
         }) {
        EXPECT_EQ(c.e.log_line(), c.line);
    }
}

// Once the connection is lost (the server's close has arrived), a frame
// that fails for any reason reports the loss; one that does not fail still
// takes in what came before the close.
TEST(ModelReceive, AFrameFailingAfterTheConnectionWasLostReportsTheLoss) {
    using skarvelons::wire::MsError;
    // Once lost holds this close, every failing case below reports this reason instead of its own.
    const MsError closed = MsError::disconnected("server closed, reason provided: bye");
    const ClientError told{ClientError::Kind::Disconnected, "server closed, reason provided: bye"};
    struct Case {
        std::string name;
        bool lost;
        std::function<void(ScriptedMatch&)> fill;
        std::optional<ClientError> error;
    };
    // 14401 steps is one beyond the 14400 that the limit test lets through.
    auto beyond_limit = [](ScriptedMatch& m) { for (int i = 0; i < 14401; ++i) m.push_step({}); };
    const std::vector<Case> cases{
        {"a client limit, lost", true, beyond_limit, told},
        {"a client limit, open", false, beyond_limit, ClientError::limit("too many steps accumulated")},
        {"a stream failure, lost", true,
         [](ScriptedMatch& m) { m.stream->flush_error = MsError::other("sync sender is full"); }, told},
        {"a protocol violation, lost", true, [](ScriptedMatch& m) { m.push(msg::InputPair{}); }, told},
        {"no failure, lost", true, [](ScriptedMatch& m) { m.push(notice_text("last words")); }, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedMatch m(model_two_ships());
        // The loss is set before the messages are queued, so it is already known when the frame
        // fails.
        if (c.lost) m.stream->lost = closed;
        c.fill(m);
        auto r = m.frame();
        if (c.error) {
            ASSERT_FALSE(r.has_value());
            EXPECT_EQ(r.error(), *c.error);
        } else {
            EXPECT_TRUE(r.has_value()) << r.error().log_line();
            // The notice that arrived before the close still reaches the view's text history.
            EXPECT_EQ(m.view.text.history.size(), 1u);
        }
    }
}

// Seventeen Win sounds are pushed, but only sixteen entries reach the origin track. The spectator
// count is stored on the client, and the Extension message adds nothing that is checked here.
TEST(ModelReceive, GamePhasesTextsScoresAndCounts) {
    ScriptedMatch m(model_two_ships());
    for (int i = 0; i < 17; ++i) m.push_world(msg::world_message::GameSound{msg::GameSoundKind::Win});
    m.push(msg::MiscMessage{msg::misc_message::SpectatorCount{4}});
    m.push(notice_text("hello"));
    m.push(msg::MiscMessage{msg::misc_message::Extension{}});
    // frame(0) runs no step, so only receiving is tested.
    ASSERT_TRUE(m.frame(0));
    EXPECT_EQ(m.view.sound.origin, std::vector<std::size_t>(16, 15));
    EXPECT_EQ(m.model->client.spectator_count, 4u);
    ASSERT_EQ(m.view.text.history.size(), 1u);
    // Texts are moved from the client's pending list into the view's history, leaving the list
    // empty.
    EXPECT_TRUE(m.model->client.pending_texts.empty());
}

// Player 9 is not in the world. The update is still taken, the log line lists both sets of ids,
// and the world keeps its two players.
TEST(ModelReceive, AnUpdateNamingAPlayerTheWorldLacksSkipsItAndNamesBothLists) {
    ScriptedMatch m(model_two_ships());
    m.push_step({1, 2, 9});
    skarvelons::test::LogCapture logged;
    EXPECT_TRUE(m.frame(0));
    const std::string log = logged.take();
    EXPECT_NE(log.find("skarvelons::world::update] players in update (ids [PlayerId(1), PlayerId(2), PlayerId(9)]) "
                       "don't match players the world (ids [PlayerId(1), PlayerId(2)])"),
              std::string::npos)
        << log;
    EXPECT_EQ(m.model->world.players.size(), 2u);
}

// With zero steps only the chat text is sent. Otherwise one InputPair carries the step count, a
// networked stream adds a BulkUpdate from step 1 with one run of that count, and a spectator's
// input goes out with direction 0 and state 4.
TEST(ModelSending, InputsPerFrameByStepsOwnShipAndStreamKind) {
    struct Case {
        std::string name;
        bool own_ship;
        bool networked;
        std::uint32_t steps;
        std::vector<std::string> sent;
    };
    for (const Case& c : std::vector<Case>{
             {"no steps", true, true, 0, {"text"}},
             {"playing in-process", true, false, 3, {"input dir 1024 state 16 x3", "text"}},
             {"playing networked", true, true, 3, {"input dir 1024 state 16 x3", "bulk from 1: 3", "text"}},
             {"spectating networked", false, true, 2, {"input dir 0 state 4 x2", "text"}},
         }) {
        SCOPED_TRACE(c.name);
        world::World w = model_two_ships();
        ScriptedMatch m(std::move(w), c.own_ship ? pid(1) : pid(7), true, c.networked);
        m.view.smooth_world.follow.reset();  // aim from the view's last heading
        m.input.dir = world::player::Direction(1024);
        m.input.up = true;
        m.input.left = true;
        m.input.shoot = true;
        m.view.text.pending.push_back(msg::text_input::Chat{msg::ChatKind::Team, msg::Text::new_truncate("hi")});
        ASSERT_TRUE(m.frame(c.steps));
        std::vector<std::string> sent;
        // Each sent message is reduced to a short line so that the whole list, in order, can be
        // compared with the case.
        for (const msg::Message& s : m.stream->sent) {
            if (auto* in = std::get_if<msg::InputPair>(&s)) {
                sent.push_back("input dir " + std::to_string(in->update.dir.value) + " state " +
                               std::to_string(in->update.input_state.bits) + " x" + std::to_string(in->count));
            } else if (auto* bulk = std::get_if<msg::BulkUpdate>(&s)) {
                std::string line = "bulk from " + std::to_string(bulk->first_step) + ":";
                for (const auto& run : bulk->runs) line += " " + std::to_string(run.count);
                sent.push_back(line);
            } else if (std::holds_alternative<msg::ClientTextInput>(s)) {
                sent.push_back("text");
            }
        }
        EXPECT_EQ(sent, c.sent);
        // There is exactly one flush per frame, even with zero steps, and the view's sequence
        // grows by the number of steps run.
        EXPECT_EQ(m.stream->flushes, 1u);
        EXPECT_EQ(m.view.smooth_world.sequence, c.steps);
    }
}

TEST(ModelSanity, CopiesAreComparedOnlyWithoutALaterUpdateAndMismatchRunsLogOnce) {
    ScriptedMatch m(model_two_ships());
    auto copy_of = [&](bool wrong) {
        world::World w = m.model->world;
        if (wrong) w.players.at(pid(2)).pos.x += 1.0f;
        return msg::world_message::SanityCheck{std::move(w)};
    };
    auto frame_with = [&](std::vector<msg::Message> messages) {
        for (auto& x : messages) m.push(std::move(x));
        skarvelons::test::LogCapture logged;
        EXPECT_TRUE(m.frame(0));
        m.model->sanity_check();
        return logged.take();
    };
    auto count = [](const std::string& log) {
        std::size_t n = 0;
        for (auto at = log.find("world sync error"); at != std::string::npos; at = log.find("world sync error", at + 1)) ++n;
        return n;
    };
    // A copy followed by an update is stale: never compared.
    msg::world_message::Update step;
    step.update.players[pid(1)] = {};
    step.update.players[pid(2)] = {};
    // The wrong copy is followed by an update in the same frame, so it is stale. Neither passed
    // nor failed changes.
    frame_with({msg::WorldMessage{copy_of(true)}, msg::WorldMessage{step}});
    EXPECT_EQ(m.model->sanity_stats().failed + m.model->sanity_stats().passed, 0u);
    // Three mismatches in a row: one error line; a match ends the run.
    std::size_t lines = 0;
    // Each wrong copy is followed only by a notice, so each one is compared. All three fail, but
    // they log a single line as one run.
    for (int i = 0; i < 3; ++i) lines += count(frame_with({msg::WorldMessage{copy_of(true)}, notice_text("t")}));
    EXPECT_EQ(lines, 1u);
    // A correct copy passes and ends the run. The next wrong copy starts a second run and logs
    // again, which gives 4 failed, 1 passed and 2 runs.
    EXPECT_EQ(count(frame_with({msg::WorldMessage{copy_of(false)}})), 0u);
    EXPECT_EQ(count(frame_with({msg::WorldMessage{copy_of(true)}})), 1u);
    const auto& stats = m.model->sanity_stats();
    EXPECT_EQ(stats.failed, 4u);
    EXPECT_EQ(stats.passed, 1u);
    EXPECT_EQ(stats.failure_runs, 2u);

    // With sanity checks off a copy is dropped unlogged.
    ScriptedMatch off(model_two_ships(), pid(1), false);
    // This one-by-one world could never match, yet with checks off nothing is counted.
    off.push_world(msg::world_message::SanityCheck{test::world_of_size(1, 1)});
    ASSERT_TRUE(off.frame(0));
    off.model->sanity_check();
    EXPECT_EQ(off.model->sanity_stats().failed, 0u);
}

// Bullet 1 (damage 4, owned by 2) lies 0.3 from ship 1, which has 3 health; bullet 2 (owned by 1)
// lies 0.3 from ship 2, which has 8. One step kills ship 1 and only hits ship 2.
TEST(ModelEffects, KillsOfTheFollowedShipAreHeardEverywhereOthersWhereTheyHappen) {
    world::World w = model_two_ships();
    w.players.at(pid(1)).health = 3.0f;  // the step heals a little first
    w.players.at(pid(2)).health = 8.0f;
    auto bullet = [](world::Vec2 pos, std::uint32_t owner) {
        world::bullet::Bullet b;
        b.pos = pos;
        b.damage = 4.0f;
        b.player_owner = pid(owner);
        return b;
    };
    w.bullets.bullets = {bullet({0.3f, 0}, 2), bullet({10.3f, 0}, 1)};
    ScriptedMatch m(std::move(w));
    m.push_step({1, 2});
    ASSERT_TRUE(m.frame(0));
    // Own ship killed: kill sound on the origin track; ship 2 only hit.
    EXPECT_EQ(m.view.sound.origin, std::vector<std::size_t>{2});
    ASSERT_EQ(m.view.sound.spatial.size(), 1u);
    EXPECT_EQ(m.view.sound.spatial[0].kind, SoundEvent::Kind::Hit);
    // Two hits give two sparks, and the one kill gives one death effect.
    EXPECT_EQ(m.view.decor.sparks, 2u);
    EXPECT_EQ(m.view.decor.death_effects, 1u);
    // The killed ship's hit_time becomes INF and its health level 1.0, while the ship that was
    // only hit has hit_time 0.
    EXPECT_EQ(m.view.smooth_world.local_players.at(pid(1)).hit_time, world::smooth::local_player::INF);
    EXPECT_EQ(m.view.smooth_world.local_players.at(pid(1)).health_level, 1.0f);
    EXPECT_EQ(m.view.smooth_world.local_players.at(pid(2)).hit_time, 0.0f);
}

TEST(ModelEffects, ATakenAmmunitionCrateIsHeardWhereItLayAnExpiringOneIsNot) {
    world::World w = model_two_ships();
    auto crate = [](world::Vec2 pos, float age) { return world::AmmoCrate{pos, 1.0f, age}; };
    w.ammo_crates = {crate({0.5f, 0.2f}, 5.0f),            // touched by the own ship
                     crate({30.0f, 30.0f}, 5.0f),          // touched by nobody
                     crate({10.0f, 0.0f}, 1199.999f),      // under ship 2, but its time is up
                     crate({10.6f, 0.0f}, 0.0f)};          // just placed: too small yet to reach ship 2
    ScriptedMatch m(std::move(w));
    m.push_step({1, 2});
    ASSERT_TRUE(m.frame(0));
    ASSERT_EQ(m.view.sound.spatial.size(), 1u);
    EXPECT_EQ(m.view.sound.spatial[0].kind, SoundEvent::Kind::AmmoCrate);
    // A taken crate plays sound index 4 at the place where the crate lay, not where the ship is.
    EXPECT_EQ(m.view.sound.spatial[0].sound_index(), 4u);
    EXPECT_EQ(m.view.sound.spatial_at[0], (world::Vec2{0.5f, 0.2f}));
    // The taken crate and the expired one are removed; the other two keep their order.
    ASSERT_EQ(m.model->world.ammo_crates.size(), 2u);
    EXPECT_EQ(m.model->world.ammo_crates[0].pos, (world::Vec2{30.0f, 30.0f}));
    EXPECT_EQ(m.model->world.ammo_crates[1].pos, (world::Vec2{10.6f, 0.0f}));
}

TEST(ModelCamera, FollowingTracksTheOwnShipAndMovesOnWhenAFollowedShipLeaves) {
    world::World w = model_two_ships();
    w.players.emplace(pid(7), test::ship_at({20, 0}));
    w.players.emplace(pid(9), test::ship_at({30, 0}));
    {
        // The own ship leaves (spectates) and comes back.
        ScriptedMatch m(w);
        m.push_step({2, 7, 9});
        ASSERT_TRUE(m.frame(0));
        // Player 1 is missing from the update and leaves, so the own view follows nobody.
        EXPECT_EQ(m.view.smooth_world.follow, std::nullopt);
        msg::world_message::Update back;
        // A NewPlayer pre-event brings player 1 back 40 units away. jumped is cleared first, so
        // the check shows that the camera jumped to it.
        back.update.pre_events.push_back(world::event::NewPlayer{pid(1), test::ship_at({-40, 0}).style, std::nullopt});
        for (auto id : {1, 2, 7, 9}) back.update.players[pid(id)] = {};
        m.push_world(back);
        m.view.cam.jumped = false;
        ASSERT_TRUE(m.frame(0));
        EXPECT_EQ(m.view.smooth_world.follow, pid(1));
        EXPECT_TRUE(m.view.cam.jumped);
    }
    struct Case {
        std::uint32_t followed;
        std::vector<std::uint32_t> staying;
        std::optional<std::uint32_t> next;
    };
    // For a spectator, when the followed ship leaves, follow moves to the next higher id that
    // stays, wrapping to the lowest. With 7 gone and 2 and 9 left it picks 9; with 9 gone it wraps
    // to 2. With nobody left it becomes empty, and a ship that stays is kept.
    for (const Case& c : std::vector<Case>{{7, {2, 9}, 9}, {9, {2, 7}, 2}, {7, {}, std::nullopt}, {7, {7, 9}, 7}}) {
        SCOPED_TRACE(c.followed);
        ScriptedMatch m(w, pid(50));  // a spectator
        m.view.smooth_world.follow = pid(c.followed);
        m.push_step(c.staying);
        ASSERT_TRUE(m.frame(0));
        EXPECT_EQ(m.view.smooth_world.follow, c.next ? std::optional(pid(*c.next)) : std::nullopt);
        if (c.next && *c.next != c.followed) {
            // On a switch, follow_from is set to the newly followed id.
            EXPECT_EQ(m.view.smooth_world.follow_from, pid(*c.next));
        }
    }
}

}  // namespace
