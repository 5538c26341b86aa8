/*
 * Builds a singleplayer game by handing one end of a local stream pair, with the Play request, to
 * the server's listener. It then runs one tick of 0 s so the server admits that end, and requires
 * the client end's first message to be an InitWorld. Finally it moves the server and the client
 * end into a SingleplayerMessageStream.
 */
#include "net/message_stream/singleplayer/singleplayer.hpp"

#include "rules/server.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::net::message_stream::singleplayer {

std::expected<Started, wire::MsError> start(rules::Server server, wire::PlayRequest request, ClockFn clock) {
    auto [client, server_end] = LocalMessageStream::new_pair();
    server.listener = std::make_unique<wire::connection_listener::SingleplayerConnectionListener>(
        std::make_unique<LocalMessageStream>(std::move(server_end)), std::move(request));
    // Read before the admitting tick, so the first flush's time step counts from that tick.
    auto now = clock();
    if (server.update(0.0f, {})) {
        std::fputs("singleplayer game server reported its listener closed\n", stderr);
        std::abort();
    }
    auto first = client.receive();
    if (!first) return std::unexpected(first.error());
    // No message at all, a non-world message or another world message all end in the error below.
    auto* world = *first ? std::get_if<wire::message::WorldMessage>(&**first) : nullptr;
    auto* init = world ? std::get_if<wire::message::world_message::InitWorld>(world) : nullptr;
    if (!init) return std::unexpected(wire::MsError::other("the game server sent no world first"));
    Started out{nullptr, std::move(*init)};
    out.stream = std::make_unique<SingleplayerMessageStream>(std::move(server), std::move(client), now,
                                                             std::move(clock));
    return out;
}

}  // namespace skarvelons::net::message_stream::singleplayer
