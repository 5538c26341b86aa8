// Reading what every client sent since the previous tick.

#include <utility>

#include "log/log.hpp"
#include "net/server/server.hpp"

namespace skarvelons::net::server {

namespace {
constexpr std::string_view TARGET = "skarvelons::net::server::update";
}  // namespace

std::vector<world::event::WorldEvent> Server::receive_client_messages(std::vector<message::Message>& broadcast,
                                                                      Joined& joined, float step_time) {
    (void)broadcast;
    (void)joined;
    // Clients marked leaving or lacking a stream are skipped; this loop sets `leaving` on a failed
    // receive or a server-only message and never clears it.
    for (auto& [id, client] : clients) {
        if (client.leaving || !client.stream) continue;
        // Chat tokens refill at two per second of step time, capped at `initial_chat_tokens`; e.g.
        // 0.5 tokens with a 0.05 step becomes 0.6.
        client.chat_tokens = std::min(client.chat_tokens + 2.0f * step_time, initial_chat_tokens);
        // Drains everything the stream holds now, stopping at an empty read, a receive error or a
        // protocol violation.
        for (;;) {
            auto received = client.stream->receive();
            if (!received) {
                client.leaving = true;
                // Only errors of kind `Other` are logged; every other kind ends the client without
                // a warning.
                if (received.error().kind() == MsError::Kind::Other) {
                    log::warn(TARGET, "player (id = {}) disconnected with an error: {}", id.value,
                              received.error().to_string());
                }
                break;
            }
            // An empty optional means nothing more is waiting this tick; the client stays
            // connected.
            if (!received->has_value()) break;
            message::Message& m = **received;
            if (message::is_from_server(m)) {
                log::warn(TARGET, "player (id = {}) violated the protocol, sending an invalid message", id.value);
                client.leaving = true;
                break;
            }
            if (auto* pair = std::get_if<message::InputPair>(&m)) {
                client.update_queue.push_stream(pair->update, pair->count);
            } else if (auto* bulk = std::get_if<message::BulkUpdate>(&m)) {
                // The bulk runs are copied into (update, count) pairs because `push_datagram`
                // takes them in that form, along with `first_step`.
                std::vector<std::pair<world::player::PlayerUpdate, std::uint64_t>> runs;
                runs.reserve(bulk->runs.size());
                for (const auto& run : bulk->runs) runs.emplace_back(run.update, run.count);
                client.update_queue.push_datagram(runs, bulk->first_step);
            }
            // Chat lines and commands are not read yet.
        }
    }
    // No world events are produced yet; the result is always empty.
    return {};
}

}  // namespace skarvelons::net::server
