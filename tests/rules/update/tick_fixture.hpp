#pragma once
// A game server from a configuration text, driven tick by tick with scripted
// clients, and a short text form of the messages the clients receive.

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "rules/deserialise_config.hpp"
#include "rules/server.hpp"
#include "support/log_capture.hpp"
#include "support/message_text.hpp"
#include "support/scripted_stream.hpp"

namespace tick_test {

using namespace skarvelons::rules;
using skarvelons::wire::message::Message;
using skarvelons::test_support::ListenerState;
using skarvelons::test_support::ScriptedClient;
using skarvelons::test_support::ScriptedListener;

inline const std::string open_world =
    "world: (size: (40, 40)), blocks: (block_size: 1, grid_size: (40, 40), ops: [Constant(0.0)])";

inline constexpr float step = 1.0f / 240.0f;

// The server's log lines from construction on, for the tests that check them.
struct LogLines {
    skarvelons::test::LogCapture capture{"skarvelons=info", [] { return std::chrono::system_clock::time_point{}; }};

    // How many lines since the last call end with `text`.
    std::size_t count_and_clear(std::string_view text) {
        std::size_t n = 0;
        for (const auto& line : capture.take_lines()) {
            std::string_view l = line;
            while (!l.empty() && (l.back() == '\n' || l.back() == '\r')) l.remove_suffix(1);
            if (l.ends_with(text)) ++n;
        }
        return n;
    }
};

inline skarvelons::wire::PlayRequest request(std::string_view name, bool spectate = false,
                                            skarvelons::world::Colour colour = {10, 20, 30}) {
    skarvelons::wire::PlayRequest r;
    r.spectate = spectate;
    r.style.name = *skarvelons::world::player::style::PlayerName::try_new(name);
    r.style.colour = colour;
    return r;
}

struct Game {
    Server server;
    std::shared_ptr<ListenerState> listener = std::make_shared<ListenerState>();

    // A server from the configuration's keys (after the world and blocks).
    static Game make(const std::string& keys = "", bool sanity_checks = false) {
        auto config = deserialise_config("(" + open_world + (keys.empty() ? "" : ", " + keys) + ")");
        EXPECT_TRUE(config.has_value()) << config.error();
        auto rng = skarvelons::utils::rng::Xoshiro128StarStar::seed_from_u64(11);
        auto server = Server::try_new_with(std::move(*config), "config.ron", sanity_checks, rng);
        EXPECT_TRUE(server.has_value()) << server.error();
        Game g{std::move(*server)};
        g.server.listener = std::make_unique<ScriptedListener>(g.listener);
        return g;
    }

    ScriptedClient connect(std::string_view name, bool spectate = false) {
        return skarvelons::test_support::connect(*listener, request(name, spectate));
    }

    bool tick(float dt = step, std::vector<std::string> admin = {}) {
        std::vector<AdminText> texts;
        for (auto& t : admin) texts.push_back(AdminText::new_truncate(std::move(t)));
        return server.update(dt, std::move(texts));
    }
};

using skarvelons::test::show;
// The messages without the world updates.
std::vector<std::string> without_updates(const std::vector<Message>& ms);
std::size_t count_updates(const std::vector<Message>& ms);
// Only the notices and the sound cues.
std::vector<std::string> texts_and_sounds(const std::vector<Message>& ms);

}  // namespace tick_test
