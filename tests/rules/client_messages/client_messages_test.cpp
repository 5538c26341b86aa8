/*
 * Tests Server::receive_client_messages, which reads each client's waiting messages from its
 * stream and turns them into broadcasts, per-client pending replies, input queue entries and world
 * events. The Game fixture builds a server from a small configuration string and adds clients
 * whose streams are in-process pairs. The test keeps the other ends, sends on them, and then calls
 * read with the step time, which refills the chat allowance. The checks cover rate limiting, team
 * routing, command replies placed by broadcast index, input messages, and which clients end up
 * marked as leaving.
 */
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "net/message_stream/local/local.hpp"
#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"

namespace skarvelons::test {
namespace {

namespace srv = rules;
namespace msg = wire::message;
using net::message_stream::LocalMessageStream;
using world::PlayerId;
using world::team::TeamId;

// A minimal world: a 40×40 grid of one-unit blocks, all of them constant. Tests splice extra keys
// after it.
const std::string WORLD = "world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)])";
const std::string TEAMS = R"(teams: [(name: "Red", colour: "red"), (name: "Blue", colour: "blue")])";

msg::Message chat(msg::ChatKind kind, std::string text) {
    return msg::ClientTextInput{msg::text_input::Chat{kind, msg::Text::new_truncate(std::move(text))}};
}
msg::Message command(std::string text) {
    return msg::ClientTextInput{msg::text_input::Command{msg::Text::new_truncate(std::move(text))}};
}

// Yields the text output inside a misc message, or null for any other kind of message, so a test
// can check the kind and the content in one step.
const msg::ServerTextOutput* text_of(const msg::Message& m) {
    auto* misc = std::get_if<msg::MiscMessage>(&m);
    if (!misc) return nullptr;
    auto* t = std::get_if<msg::misc_message::TextOutput>(misc);
    return t ? &t->output : nullptr;
}

// A game with clients whose other ends the test holds.
struct Game {
    srv::Server server;
    // The test's ends of each client's stream pair, keyed by player id. Erasing an entry drops
    // that end, which is how the leaving test simulates a lost connection.
    std::map<PlayerId, LocalMessageStream> peers;
    // Messages for every client, filled by read. A pending reply's index is a position in this
    // list.
    std::vector<msg::Message> broadcast;
    srv::Joined joined;

    explicit Game(const std::string& keys = "") : server(make(keys)) {}

    static srv::Server make(const std::string& keys) {
        // Every config is the world keys plus any extra keys inside one pair of parentheses, e.g.
        // "(world: …, blocks: …, teams: [...])".
        auto config = srv::deserialise_config("(" + WORLD + (keys.empty() ? "" : ", " + keys) + ")");
        EXPECT_TRUE(config.has_value());
        // A fixed seed keeps the server's random choices the same on every run.
        auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(3);
        return std::move(*srv::Server::try_new_with(std::move(*config), "config.ron", false, rng));
    }

    // Gives one end of a new stream pair to the client and keeps the other in peers, then
    // registers the client with the server under the id.
    srv::Client& add(std::uint32_t id, std::string name, std::optional<TeamId> team = std::nullopt) {
        auto [peer, end] = LocalMessageStream::new_pair();
        srv::Client c;
        c.style.name = *world::player::style::PlayerName::try_new(std::string_view(name));
        c.team = team;
        c.stream = std::make_unique<LocalMessageStream>(std::move(end));
        peers.emplace(PlayerId{id}, std::move(peer));
        return server.clients.emplace(PlayerId{id}, std::move(c)).first->second;
    }

    void send(std::uint32_t id, msg::Message m) { ASSERT_TRUE(peers.at(PlayerId{id}).send(std::move(m)).has_value()); }

    // t is the step time in seconds; the chat allowance refills in proportion to it.
    std::vector<world::event::WorldEvent> read(float t = 0.0f) {
        return server.receive_client_messages(broadcast, joined, t);
    }
    srv::Client& client(std::uint32_t id) { return server.clients.at(PlayerId{id}); }
};

TEST(ClientMessages, ChatAllowanceRelaysTenOfElevenLinesAndRefillsWithStepTime) {
    Game g;
    g.add(0, "ada");
    for (int i = 0; i < 11; ++i) g.send(0, chat(msg::ChatKind::Global, "line " + std::to_string(i)));
    // Eleven lines are sent, and the allowance starts full at 10. Even a 100-second step cannot
    // raise it above that cap, so the eleventh line is refused.
    g.read(100.0f);  // a long quiet period still caps the allowance at 10
    ASSERT_EQ(g.broadcast.size(), 10u);
    auto* first = std::get_if<msg::text_output::Chat>(text_of(g.broadcast[0]));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->text.view(), "line 0");
    EXPECT_EQ(first->kind, msg::ChatKind::Global);
    EXPECT_EQ(first->style, g.client(0).style);
    auto& pending = g.client(0).pending;
    ASSERT_EQ(pending.size(), 1u);
    // The refusal notice goes only to the sender. Its index 10 places it after the ten relayed
    // lines.
    EXPECT_EQ(pending[0].index, 10u);
    auto* notice = std::get_if<msg::text_output::Notice>(text_of(pending[0].message));
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->text.view(), "Rate limit reached, slow down.");

    // Half a second of steps gives one more line.
    pending.clear();
    g.broadcast.clear();
    for (int i = 0; i < 2; ++i) g.send(0, chat(msg::ChatKind::Global, "again"));
    g.read(0.5f);
    EXPECT_EQ(g.broadcast.size(), 1u);
    EXPECT_EQ(pending.size(), 1u);
}

TEST(ClientMessages, TeamChatGoesToTheTeamAfterEveryGlobalLine) {
    Game g(TEAMS);
    g.add(0, "red0", TeamId{0});
    g.add(1, "blue", TeamId{1});
    // A spectator on the red team still receives its team's chat.
    g.add(2, "red2", TeamId{0}).spectating = srv::SpectatingMode::Manual;
    g.send(0, chat(msg::ChatKind::Team, "attack"));
    g.send(1, chat(msg::ChatKind::Global, "hello"));
    g.read();
    ASSERT_EQ(g.broadcast.size(), 1u);
    for (std::uint32_t id : {0u, 2u}) {
        auto& pending = g.client(id).pending;
        ASSERT_EQ(pending.size(), 1u) << id;
        // Index 1 places the team line after the one global broadcast, although the team line was
        // read first.
        EXPECT_EQ(pending[0].index, 1u);
        auto* line = std::get_if<msg::text_output::Chat>(text_of(pending[0].message));
        ASSERT_NE(line, nullptr);
        EXPECT_EQ(line->kind, msg::ChatKind::Team);
        EXPECT_EQ(line->text.view(), "attack");
        EXPECT_EQ(line->style.name.view(), "red0");
    }
    EXPECT_TRUE(g.client(1).pending.empty());

    // Without a team a team line goes to everybody.
    Game h;
    h.add(0, "solo");
    h.send(0, chat(msg::ChatKind::Team, "anyone?"));
    h.read();
    ASSERT_EQ(h.broadcast.size(), 1u);
    EXPECT_EQ(std::get<msg::text_output::Chat>(*text_of(h.broadcast[0])).kind, msg::ChatKind::Global);
}

TEST(ClientMessages, CommandRepliesSitAtTheirBroadcastIndexAndChangesBecomeEvents) {
    // The lobby is enabled because team changes are refused once a game is running.
    Game g(TEAMS + ", lobby: (time: 10.0)");
    g.add(0, "ada", TeamId{0});
    g.add(3, "bob", TeamId{0});
    g.send(3, chat(msg::ChatKind::Global, "first"));
    g.send(0, chat(msg::ChatKind::Global, "one"));
    g.send(0, command("team Blue"));
    g.send(0, chat(msg::ChatKind::Global, "two"));
    g.send(3, command("name robert"));
    auto events = g.read();
    // Clients are read in id order. Ada's "one" is broadcast first, so her echo and reply sit at
    // index 1, before her "two". Bob's "first" comes next, and his command lands at index 3, after
    // all three lines.
    ASSERT_EQ(g.broadcast.size(), 3u);
    auto& pending = g.client(0).pending;
    ASSERT_EQ(pending.size(), 2u);
    EXPECT_EQ(pending[0].index, 1u);
    EXPECT_EQ(std::get<msg::text_output::CommandEcho>(*text_of(pending[0].message)).text.view(), "team Blue");
    EXPECT_EQ(std::get<msg::text_output::CommandReply>(*text_of(pending[1].message)).text.view(), "Updated team.");
    EXPECT_EQ(g.client(3).pending.at(0).index, 3u);

    const auto blue = g.server.world.teams[1].colour;
    // The expected order puts the style changes first, ada's colour from joining Blue and then
    // bob's name, and the team change last.
    const std::vector<world::event::WorldEvent> want{
        world::event::PlayerColour{PlayerId{0}, blue},
        world::event::PlayerName{PlayerId{3}, *world::player::style::PlayerName::try_new(std::string_view("robert"))},
        world::event::PlayerTeam{PlayerId{0}, TeamId{1}},
    };
    EXPECT_EQ(events, want);
}

TEST(ClientMessages, InputsByStreamAndDatagramFillTheQueue) {
    Game g;
    g.add(0, "ada");
    world::player::PlayerUpdate step;
    step.input_state = world::player::input_state::InputState{1};
    g.send(0, msg::InputPair{step, 3});
    g.send(0, msg::BulkUpdate{2, {msg::InputRun{step, 4}}});
    // An Extension text input is accepted without effect and does not mark the client as leaving.
    g.send(0, msg::ClientTextInput{msg::text_input::Extension{{1, 2, 3}}});
    g.read();
    const auto& q = g.client(0).update_queue;
    EXPECT_EQ(q.latest, 5u);
    EXPECT_EQ(q.stream_count, 3u);
    EXPECT_EQ(q.entries.size(), 5u);
    EXPECT_FALSE(g.client(0).leaving);
}

TEST(ClientMessages, ForbiddenMessagesAndLostStreamsMarkTheClientAsLeaving) {
    Game g;
    g.add(0, "server-like");
    g.add(1, "gone");
    g.add(2, "stays");
    // A world message is not accepted from a client. Client 0 is marked leaving, and the chat line
    // queued behind the world message is never relayed.
    g.send(0, msg::WorldMessage{msg::world_message::GameSound{}});
    g.send(0, chat(msg::ChatKind::Global, "never read"));
    g.send(1, chat(msg::ChatKind::Global, "last words"));
    // Drops the test's end of client 1's stream after it has already sent a line.
    g.peers.erase(PlayerId{1});
    g.send(2, chat(msg::ChatKind::Global, "hi"));
    g.read();
    EXPECT_TRUE(g.client(0).leaving);
    EXPECT_TRUE(g.client(1).leaving);
    EXPECT_FALSE(g.client(2).leaving);
    // The line sent before the disconnection is still relayed.
    ASSERT_EQ(g.broadcast.size(), 2u);
    EXPECT_EQ(std::get<msg::text_output::Chat>(*text_of(g.broadcast[0])).text.view(), "last words");

    // A leaving client is not read again.
    g.broadcast.clear();
    // A second read relays nothing, because no new line was sent and leaving clients are skipped.
    g.read();
    EXPECT_TRUE(g.broadcast.empty());
}

}  // namespace
}  // namespace skarvelons::test
