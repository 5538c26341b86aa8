// The game's own admission of new connections: the cap on clients, the cap
// per address block, and the new client's record, team and join state.

#include <algorithm>
#include <cstdint>
#include <utility>

#include <fmt/format.h>

#include "log/log.hpp"
#include "rules/server.hpp"

namespace skarvelons::rules {

namespace {

constexpr std::string_view log_target = "skarvelons::net::server::update";

// `clients` is ordered by id, so the first gap is the smallest free id. For ids {0, 1, 3}, the
// loop matches 0 and 1, sees 3 where it expects 2, and returns 2. An empty map gives 0.
PlayerId free_id(const std::map<PlayerId, Client>& clients) {
    std::uint32_t id = 0;
    for (const auto& [used, _] : clients) {
        if (used.value != id) break;
        ++id;
    }
    return PlayerId{id};
}

}  // namespace

// Drains the listener until it has nothing waiting. Returns true only when the listener reports
// that it is closed; an empty queue or a missing listener gives false.
bool Server::admit_connections(Joined& joined) {
    while (listener) {
        auto poll = listener->get();
        if (std::holds_alternative<wire::connection_listener::Empty>(poll)) break;
        if (std::holds_alternative<wire::connection_listener::Closed>(poll)) return true;
        auto& incoming = std::get<wire::connection_listener::Incoming>(poll);
        // A refused connection is turned away with a reason, and the loop goes on to the next one.
        if (clients.size() >= max_clients) {
            log::info(log_target, "player rejected, source = {}", incoming.connection->source());
            wire::connection_listener::reject(std::move(incoming.connection),
                                        fmt::format("too many clients, limit is {}", max_clients));
            continue;
        }
        std::optional<std::string> block = incoming.connection->address_block();
        // A connection with no address block is never counted against the per-address cap.
        if (block && clients_from(*block) >= max_clients_per_address) {
            log::info(log_target, "player rejected, source = {}", incoming.connection->source());
            wire::connection_listener::reject(
                std::move(incoming.connection),
                fmt::format("too many clients from your address, limit is {}", max_clients_per_address));
            continue;
        }
        const wire::PlayRequest& request = incoming.request;
        // A spectator request always spectates manually. Otherwise, a running game that does not
        // allow late joins makes the client spectate until it ends.
        std::optional<SpectatingMode> spectating;
        if (request.spectate) {
            spectating = SpectatingMode::Manual;
        } else if (!in_lobby() && !can_join_midgame) {
            spectating = SpectatingMode::Automatic;
        }
        wire::BoxedMessageStream stream = wire::connection_listener::accept(std::move(incoming.connection));
        // The id is picked after accept but before the client is inserted, so two connections in
        // one pass get different ids.
        const PlayerId id = free_id(clients);

        Client client;
        client.style = request.style;
        const std::vector<std::size_t> freqs = world::team_freqs(world);
        if (!freqs.empty()) {
            // min_element picks the first of equal counts; for team sizes {2, 1, 1} the client
            // joins team 1 and takes its colour instead of the one it asked for.
            const auto fewest = std::min_element(freqs.begin(), freqs.end());
            const auto team = static_cast<std::uint32_t>(fewest - freqs.begin());
            client.team = TeamId{team};
            client.style.colour = world.teams[team].colour;
        }
        client.spectating = spectating;
        client.address_block = std::move(block);
        if (client.playing()) {
            joined.insert_or_assign(id, join_state::NewPlaying{client.team, client.style});
        } else {
            joined.insert_or_assign(id, join_state::NewSpectating{});
        }
        log::info(log_target, "player (id = {}) joined, spectating = {}, name = \"{}\", source = {}", id.value,
                  spectating_text(spectating), client.style.name.view(), stream ? stream->source() : std::string());
        client.stream = std::move(stream);
        clients.insert_or_assign(id, std::move(client));
    }
    return false;
}

std::size_t Server::clients_from(const std::string& block) const {
    return static_cast<std::size_t>(std::count_if(clients.begin(), clients.end(), [&](const auto& c) {
        return c.second.address_block == block;
    }));
}

}  // namespace skarvelons::rules
