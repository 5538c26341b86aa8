/*
 * Turns a server's first message into a joined match, and offers two local ways to get one. One is
 * an in-process singleplayer server with a fixed configuration. The other hands a local stream
 * pair to a hosted server's connection listener. build is the shared last step: it checks that the
 * first message is an InitWorld within size limits, decodes the compressed block grid, and closes
 * the stream on any refusal. Singleplayer failures abort the process, while the local way returns
 * its errors.
 */
#include "net/client/client.hpp"

#include <asio/steady_timer.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <cstdio>
#include <cstdlib>
#include <limits>
#include <memory>

#include "blocks/compressed.hpp"
#include "net/message_stream/local/local.hpp"
#include "net/message_stream/singleplayer/singleplayer.hpp"
#include "rules/server.hpp"

namespace skarvelons::net::client {

namespace {

// Upper bounds on the lists in InitWorld, checked before the world is accepted; a larger count
// refuses the join.
constexpr std::size_t MAX_SPECIAL_AREAS = 4096;
constexpr std::size_t MAX_TEAMS = 1024;
// How often the local way in looks for the hosted server's first message.
constexpr std::chrono::milliseconds FIRST_MESSAGE_POLL{2};

[[noreturn]] void fail(const std::string& text) {
    std::fprintf(stderr, "singleplayer: %s\n", text.c_str());
    std::abort();
}

}  // namespace

// A fixed singleplayer setup: at most 8 clients, a world of infinite size without friendly fire,
// and a 256 by 256 block grid of block size 3 built from the three listed ops. It also sets a
// timer that counts up from zero with no limit.
rules::config::Config singleplayer_config() {
    namespace blocks_config = rules::config::blocks;
    rules::config::Config config;
    config.max_clients = utils::NonZeroU64::must(8);
    config.instructions = utils::max_len::MaxLenString<4096>::new_truncate(
        "Welcome to singleplayer! Right now this is just used for testing.");
    const float inf = std::numeric_limits<float>::infinity();
    config.world.size = {inf, inf};
    config.world.friendly_fire = false;
    config.blocks.block_size = utils::NonZeroU32::must(3);
    config.blocks.grid_size = {256, 256};
    config.blocks.ops = {blocks_config::op::WhiteNoise{0}, blocks_config::op::Constant{0.9f},
                         blocks_config::op::Sub{}};
    config.timer = wire::timer::Timer{
        .now = 0.0,
        .limit = std::numeric_limits<double>::infinity(),
        .counting = wire::timer::Counting::Up,
        .paused = false,
        .format = wire::timer::Format::Hmmss,
        .precision = wire::timer::Precision::Centi,
    };
    return config;
}

std::expected<JoinedMatch, std::string> Client::build(wire::message::Message first, wire::BoxedMessageStream stream,
                                                      bool sanity_checks) {
    // Every failed check goes through refuse, which closes the stream before returning the error.
    auto refuse = [&](std::string_view text) -> std::expected<JoinedMatch, std::string> {
        wire::message_stream::close(std::move(stream));
        return std::unexpected(std::string(text));
    };
    auto* world_message = std::get_if<wire::message::WorldMessage>(&first);
    // The first message must be a WorldMessage holding InitWorld; any other message or alternative
    // is refused.
    auto* init = world_message ? std::get_if<wire::message::world_message::InitWorld>(world_message) : nullptr;
    if (init == nullptr) return refuse("expected InitWorld message, got something else");
    if (init->world.special_areas.size() > MAX_SPECIAL_AREAS) return refuse("too many special areas in world");
    if (init->world.teams.size() > MAX_TEAMS) return refuse("too many teams");
    // Decoding runs only after the count checks have passed, and a decode error text is passed
    // through as it is.
    auto grid = blocks::compressed::decode(init->runs, init->width, init->height, init->block_size.get());
    if (!grid) return refuse(grid.error());

    // World and grid are moved out of the first message. The stream is stored only here, after
    // every check has passed.
    JoinedMatch joined{init->id, Client{}, std::move(init->world), std::move(*grid)};
    joined.client.stream = std::move(stream);
    joined.client.sanity_checks = sanity_checks;
    return joined;
}

// Builds the server from the fixed config and starts it in process with the given clock. Its init
// message then goes through build like a remote first message. Any failure aborts with a
// "singleplayer:" line instead of returning.
JoinedMatch Client::singleplayer(wire::PlayRequest request, bool sanity_checks,
                                 message_stream::singleplayer::ClockFn clock) {
    auto server = rules::Server::try_new(singleplayer_config(), "", sanity_checks);
    if (!server) fail("failed creating the game server: " + server.error());
    auto started = message_stream::singleplayer::start(std::move(*server), std::move(request), std::move(clock));
    if (!started) fail(started.error().to_string());
    // The init from start is wrapped as a WorldMessage so build sees the same shape a remote
    // server sends first.
    wire::message::Message first(std::in_place_type<wire::message::WorldMessage>, std::move(started->init));
    auto joined = build(std::move(first), std::move(started->stream), sanity_checks);
    if (!joined) fail(joined.error());
    return std::move(*joined);
}

asio::awaitable<std::expected<JoinedMatch, std::string>> Client::local_gui(
    net::connection_listener::ConnectionSender sender, wire::PlayRequest request) {
    // One end goes to the hosted server with the request; the other stays here as this client's
    // stream.
    auto ends = message_stream::LocalMessageStream::new_pair();
    message_stream::LocalMessageStream client_end = std::move(ends.first);
    message_stream::LocalMessageStream server_end = std::move(ends.second);
    wire::connection_listener::Incoming incoming{std::make_unique<message_stream::LocalMessageStream>(std::move(server_end)),
                                           std::move(request)};
    const bool sent = co_await sender.send(std::move(incoming));
    // The send fails once the listener's channel has closed.
    if (!sent) co_return std::unexpected(std::string("failed sending to local server: channel closed"));
    // The sender is cleared as soon as the connection is handed over, so it is not held through
    // the polling loop.
    sender = {};

    // The hosted server answers within a tick of its own; there is no limit.
    asio::steady_timer timer(co_await asio::this_coro::executor);
    for (;;) {
        // receive does not wait: an error means the stream has ended, and an empty value means
        // nothing has arrived yet, so the loop sleeps 2 ms and tries again.
        auto received = client_end.receive();
        if (!received) co_return std::unexpected(std::string("failed receiving initial message"));
        if (*received) {
            wire::message::Message first = std::move(**received);
            auto boxed = std::make_unique<message_stream::LocalMessageStream>(std::move(client_end));
            // Sanity checks are always off on this path.
            co_return build(std::move(first), std::move(boxed), false);
        }
        timer.expires_after(FIRST_MESSAGE_POLL);
        co_await timer.async_wait(asio::use_awaitable);
    }
}

}  // namespace skarvelons::net::client
