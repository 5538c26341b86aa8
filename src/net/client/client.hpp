#pragma once
// The client's end of one match: the message stream to a game server and
// what the client model keeps of the server's messages between frames. A
// client comes from one of three ways in (over QUIC, into a server the
// client hosts from its menus, or into an in-process server for
// singleplayer), which all end in `Client::build`.

#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "blocks/blocks.hpp"
#include "net/connection_listener/networked.hpp"
#include "net/message_stream/singleplayer/singleplayer.hpp"
#include "rules/config/config.hpp"
#include "wire/connection_listener/connection_listener.hpp"
#include "wire/klev/init/play_request.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"
#include "wire/scores/scores.hpp"
#include "wire/timer.hpp"
#include "world/smooth/sounds.hpp"
#include "world/update.hpp"
#include "world/world.hpp"

namespace skarvelons::net::client {

inline constexpr std::string_view TARGET = "skarvelons::net::client";
// The whole of joining over the network, from the call to the first message.
inline constexpr std::chrono::seconds JOIN_TIME_LIMIT{10};
inline constexpr std::string_view CONNECTION_TIMED_OUT = "connection timed out";

// A world update not yet replayed, and how many of the client's input steps
// the server had applied when it made it.
struct PendingUpdate {
    world::WorldUpdate update;
    std::uint64_t ack = 0;
};

// The match timer as the server last sent it, advanced locally per step;
// `received_now` keeps `now` as received.
struct ClientTimer {
    wire::timer::Timer timer;
    double received_now = 0.0;
};

struct JoinedMatch;

class Client {
public:
    wire::BoxedMessageStream stream;
    bool sanity_checks = false;
    std::optional<std::uint64_t> spectator_count;
    std::vector<PendingUpdate> pending_updates;
    std::vector<wire::message::ServerTextOutput> pending_texts;
    std::vector<world::smooth::SoundEvent> queued_sounds;  // game phases, at most 16
    std::optional<world::World> sanity_copy;
    wire::scores::Scores scores;
    std::optional<ClientTimer> timer;

    // Turns the server's first message into the join result. Errors:
    // "expected InitWorld message, got something else", "too many special
    // areas in world", "too many teams", "too many blocks", "too many
    // elements". On an error the stream is closed.
    static std::expected<JoinedMatch, std::string> build(wire::message::Message first, wire::BoxedMessageStream stream,
                                                         bool sanity_checks);

    // A game server inside this process, stepped by the stream's flush. The
    // built-in configuration cannot fail; a failure aborts.
    // `clock` is what the game server's time is read from.
    static JoinedMatch singleplayer(wire::PlayRequest request, bool sanity_checks,
                                    message_stream::singleplayer::ClockFn clock = &std::chrono::steady_clock::now);

    // Joins a game server hosted by this client from its menus.
    static asio::awaitable<std::expected<JoinedMatch, std::string>> local_gui(
        net::connection_listener::ConnectionSender sender, wire::PlayRequest request);
};

struct JoinedMatch {
    world::PlayerId id;
    Client client;
    world::World world;
    blocks::Blocks blocks;
};

// The configuration of the singleplayer game.
rules::config::Config singleplayer_config();

}  // namespace skarvelons::net::client
