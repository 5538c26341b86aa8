// A whole singleplayer game driven only through the client's stream: every
// flush runs one tick of the game server the stream owns.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "net/message_stream/singleplayer/singleplayer.hpp"
#include "rules/commands.hpp"
#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"
#include "support/message_text.hpp"

namespace skarvelons::test {
namespace {

namespace ms = wire::message_stream;
namespace nms = net::message_stream;
namespace msg = wire::message;
namespace cl = wire::connection_listener;
using nms::singleplayer::Clock;

// A second player who finds the game full; the refusal text is kept.
struct Probe final : cl::IncomingConnection {
    explicit Probe(std::shared_ptr<std::string> r) : reason(std::move(r)) {}
    wire::BoxedMessageStream accept(cl::BoxedIncoming) override { return nullptr; }
    void reject(cl::BoxedIncoming, std::string why) override { *reason = std::move(why); }
    std::string source() const override { return "probe"; }
    std::shared_ptr<std::string> reason;
};
struct OneProbe final : cl::ConnectionListener {
    std::shared_ptr<std::string> reason = std::make_shared<std::string>();
    bool given = false;
    cl::ListenerPoll get() override {
        if (given) return cl::Empty{};
        given = true;
        return cl::Incoming{std::make_unique<Probe>(reason), wire::PlayRequest{}};
    }
};

struct Player {
    net::message_stream::singleplayer::Clock::time_point now{std::chrono::seconds{1000}};
    std::unique_ptr<nms::SingleplayerMessageStream> stream;
    std::uint64_t frames = 0;
    world::player::PlayerUpdate input;

    rules::Server& server() { return stream->server(); }

    // One frame of 1/96 s: this frame's input steps, then the flush; what
    // the tick sent back.
    std::vector<std::string> frame(std::vector<msg::Message> extra = {}) {
        now += std::chrono::nanoseconds{10416667};
        ++frames;
        EXPECT_TRUE(stream->send(msg::InputPair{input, frames % 2 == 0 ? 2u : 3u}).has_value());
        for (auto& m : extra) EXPECT_TRUE(stream->send(std::move(m)).has_value());
        EXPECT_TRUE(stream->flush().has_value());
        std::vector<std::string> out;
        while (auto m = stream->receive().value()) out.push_back(show(*m));
        return out;
    }
    std::vector<std::string> frames_for(int n) {
        std::vector<std::string> all;
        for (int i = 0; i < n; ++i) {
            auto got = frame();
            all.insert(all.end(), got.begin(), got.end());
        }
        return all;
    }
    // The texts of one frame, world updates and counts left out.
    std::vector<std::string> texts(std::vector<msg::Message> extra = {}) {
        std::vector<std::string> out;
        for (auto& s : frame(std::move(extra))) {
            if (!s.starts_with("Update(") && s != "Timer" && s != "DScores" && !s.starts_with("Spectators:")) {
                out.push_back(std::move(s));
            }
        }
        return out;
    }
};

msg::Message command(std::string line) {
    return msg::ClientTextInput{msg::text_input::Command{msg::Text::new_truncate(std::move(line))}};
}
msg::Message chat(std::string line) {
    return msg::ClientTextInput{msg::text_input::Chat{msg::ChatKind::Global, msg::Text::new_truncate(std::move(line))}};
}

TEST(SingleplayerGame, AScriptedPlayerThroughLobbyCommandsChatPlayAndWin) {
    auto config = rules::deserialise_config(
        "(world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)]), "
        "lobby: (time: 60.0), max_clients: Some(1), instructions: Some(\"Have fun.\"), "
        "scoring: (win: Player(FirstTo((GreaterEqual, 5)))))");
    ASSERT_TRUE(config.has_value()) << config.error();
    auto rng = utils::rng::Xoshiro128StarStar::seed_from_u64(11);
    auto server = rules::Server::try_new_with(std::move(*config), "config.ron", false, rng);
    ASSERT_TRUE(server.has_value()) << server.error();

    Player p;
    wire::PlayRequest request;
    request.style.name = *world::player::style::PlayerName::try_new(std::string_view("Ada"));
    request.style.colour = world::Colour{1, 2, 3};
    auto started = nms::singleplayer::start(std::move(*server), request, [&p] { return p.now; });
    ASSERT_TRUE(started.has_value()) << started.error().to_string();
    p.stream = std::move(started->stream);
    EXPECT_EQ(started->init.id, world::PlayerId{0});
    EXPECT_TRUE(started->init.world.players.contains(world::PlayerId{0}));
    // The rest of the welcome: timer and scores, then the instructions and
    // the spectator count, and only then the tick's broadcast (the timer).
    std::vector<std::string> welcome;
    while (auto m = p.stream->receive().value()) welcome.push_back(show(*m));
    EXPECT_EQ(welcome, (std::vector<std::string>{"Timer", "Scores", "Notice:Have fun.", "Spectators:0", "Timer"}));
    ASSERT_TRUE(p.server().in_lobby());

    // A second player finds the game full.
    auto probe = std::make_unique<OneProbe>();
    auto reason = probe->reason;
    p.server().listener = std::move(probe);
    p.frame();
    EXPECT_EQ(*reason, "too many clients, limit is 1");
    EXPECT_EQ(p.server().clients.size(), 1u);

    // Every command, echoed and answered in order.
    const std::string all_help = std::string(
        rules::commands::CommandVariant{rules::commands::CommandVariant::Kind::Help}.help());
    struct Step {
        std::string line;
        std::vector<std::string> replies;
    };
    const Step steps[] = {
        {"help spectate", {"spectate - enters spectator mode"}},
        {"help team", {"team <TEAM> - changes your team"}},
        {"spectate", {"Now spectating."}},
        {"spectate", {"Already spectating."}},
        {"ready", {"Cannot vote ready while spectating."}},
        {"play", {"Now playing."}},
        {"play", {"Already playing."}},
        {"up speed 50%", {"Updated underpower of speed to 0.5."}},
        {"up", {"speed = 0.5\nreload = 1\nregen = 1\ndamage = 1"}},
        {"underpower clear speed", {"Removed underpower from speed."}},
        {"underpower clear", {"Already cleared."}},
        {"underpower speed 2", {"error: underpower: power must be in [0, 1]"}},
        {"name Ada2", {"Updated name."}},
        {"colour #ff8000", {"Updated colour."}},
        {"team Red", {"Teams are not enabled."}},
        {"teams", {"Teams are not enabled."}},
        {"dance", {"error: unknown command of \"dance\", run `help` for more info"}},
        {"", {}},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.line);
        std::vector<std::string> want{"Echo:" + s.line};
        for (const auto& r : s.replies) want.push_back("Reply:" + r);
        EXPECT_EQ(p.texts({command(s.line)}), want);
    }
    auto help = p.texts({command("help")});
    ASSERT_EQ(help.size(), 2u);
    EXPECT_TRUE(help[1].starts_with("Reply:help - prints help text\n   help: Prints the help text of all comamnds."));
    EXPECT_TRUE(help[1].ends_with("teams - lists all teams"));
    // The name and colour reached the world.
    p.frame();
    const auto& ship = p.server().world.players.at(world::PlayerId{0});
    EXPECT_EQ(ship.style.name.view(), "Ada2");
    EXPECT_EQ(ship.style.colour, (world::Colour{0xff, 0x80, 0x00}));

    // Chat after a quiet spell: ten lines go out, the eleventh is refused,
    // and the refusal comes after the ten it follows.
    p.frames_for(480);
    std::vector<msg::Message> lines;
    for (int i = 0; i < 11; ++i) lines.push_back(chat("hi " + std::to_string(i)));
    auto chatted = p.texts(std::move(lines));
    std::vector<std::string> want_chat;
    for (int i = 0; i < 10; ++i) want_chat.push_back("Chat:hi " + std::to_string(i));
    want_chat.push_back("Notice:Rate limit reached, slow down.");
    EXPECT_EQ(chatted, want_chat);
    // Name changes share that allowance.
    EXPECT_EQ(p.texts({command("name Bob")}),
              (std::vector<std::string>{"Echo:name Bob", "Reply:Rate limit reached, slow down."}));

    // Flying and firing while in the lobby: the ship moves and the inputs
    // are acknowledged.
    const auto before = p.server().world.players.at(world::PlayerId{0}).pos;
    p.input.input_state = world::player::input_state::InputState::from_parts(0, 1, true, false);
    std::uint64_t acked = 0;
    bool shot = false;
    for (int i = 0; i < 96; ++i) {
        for (const auto& s : p.frame()) {
            if (s.starts_with("Update(")) acked = std::stoull(s.substr(7));
        }
        shot = shot || !p.server().world.bullets.bullets.empty();
    }
    EXPECT_TRUE(shot);
    EXPECT_NE(p.server().world.players.at(world::PlayerId{0}).pos, before);
    EXPECT_GT(acked, 0u);
    p.input.input_state = world::player::input_state::InputState{};

    // The ready vote starts the game in the same tick: the vote has no reply
    // of its own, and its echo comes before the announcement.
    EXPECT_EQ(p.texts({command("r")}),
              (std::vector<std::string>{"Echo:r", "Notice:Ada2 is ready [1/1]", "Sound:Start"}));
    EXPECT_FALSE(p.server().in_lobby());
    EXPECT_EQ(p.texts({command("ready")}), (std::vector<std::string>{"Echo:ready", "Reply:Game has already started."}));
    EXPECT_EQ(p.texts({command("team x")}), (std::vector<std::string>{"Echo:team x", "Reply:Teams are not enabled."}));

    // Thousands of ticks of play, then the win.
    p.frames_for(2000);
    EXPECT_FALSE(p.server().in_lobby());
    // The only ship wins: every ship is among the winners.
    p.server().scoring.scores.players.scores[world::PlayerId{0}] = 5;
    std::vector<std::string> end;
    for (int i = 0; i < 2 && end.empty(); ++i) end = p.texts();
    EXPECT_EQ(end, (std::vector<std::string>{"Notice:Congratulations! Everyone won!", "Sound:Win"}));
    EXPECT_TRUE(p.server().in_lobby());
    EXPECT_GT(p.frames, 2600u);
}

}  // namespace
}  // namespace skarvelons::test
