#pragma once
// The client's side of a singleplayer game: it owns the whole game server and
// advances it by the real time since the previous flush, so a singleplayer
// game needs no task, timer or thread of its own.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "net/message_stream/local/local.hpp"
#include "wire/klev/init/play_request.hpp"
#include "wire/message/message.hpp"
#include "wire/message_stream/message_stream.hpp"

namespace skarvelons::rules {
class Server;
}

namespace skarvelons::net::message_stream::singleplayer {

using Clock = std::chrono::steady_clock;
// Reads the monotonic clock; replaceable so that a game can be driven by
// chosen time steps.
using ClockFn = std::function<Clock::time_point()>;

// Seconds between two readings as a 32-bit float (whole seconds plus
// nanoseconds / 1e9); 0 when the clock reads earlier than `last`.
inline float elapsed_seconds(Clock::time_point last, Clock::time_point now) {
    if (now <= last) return 0.0f;
    auto d = std::chrono::duration_cast<std::chrono::nanoseconds>(now - last);
    auto secs = std::chrono::duration_cast<std::chrono::seconds>(d);
    auto nanos = d - secs;
    return static_cast<float>(secs.count()) + static_cast<float>(nanos.count()) / 1000000000.0f;
}

// `S` is the game server: `bool update(float dt, std::vector<Message>)` runs
// one tick and answers whether its listener closed.
template <class S>
class BasicSingleplayerMessageStream final : public wire::message_stream::MessageStream {
public:
    // `server` has already admitted the other end of `end`'s pair; `last` is
    // the instant of that admitting tick.
    BasicSingleplayerMessageStream(S server, LocalMessageStream end, Clock::time_point last,
                                   ClockFn clock = &Clock::now)
        : server_(std::move(server)), last_flush_(last), end_(std::move(end)), clock_(std::move(clock)) {}

    std::expected<void, wire::MsError> send(wire::message::Message message) override { return end_.send(std::move(message)); }
    std::expected<std::optional<wire::message::Message>, wire::MsError> receive() override { return end_.receive(); }

    // One tick of the owned game server with the time since the last flush.
    std::expected<void, wire::MsError> flush() override {
        auto now = clock_();
        float dt = elapsed_seconds(last_flush_, now);
        last_flush_ = now;
        if (server_.update(dt, {})) {
            // The singleplayer listener never closes.
            std::fputs("singleplayer game server reported its listener closed\n", stderr);
            std::abort();
        }
        return {};
    }

    bool is_networked() const override { return false; }
    std::chrono::nanoseconds ping() const override { return std::chrono::nanoseconds{0}; }
    wire::Security security() const override { return wire::Security::Secure; }

    S& server() { return server_; }
    const S& server() const { return server_; }

private:
    S server_;
    Clock::time_point last_flush_;
    LocalMessageStream end_;
    ClockFn clock_;
};

using SingleplayerMessageStream = BasicSingleplayerMessageStream<rules::Server>;

struct Started {
    std::unique_ptr<net::message_stream::singleplayer::SingleplayerMessageStream> stream;
    wire::message::world_message::InitWorld init;  // the client's first message
};

// Builds a singleplayer game from a game server that has no clients yet:
// the server admits the client's end in one tick of 0 s, the client takes
// its InitWorld, and the stream takes the server over. Fails when the first
// message is not an InitWorld (the server refused the client).
std::expected<Started, wire::MsError> start(rules::Server server, wire::PlayRequest request, ClockFn clock = &Clock::now);

}  // namespace skarvelons::net::message_stream::singleplayer

namespace skarvelons::net::message_stream {
using singleplayer::SingleplayerMessageStream;
}
