/*
 * Runs one LAN search. start opens or restarts the probe socket and clears the per-process states.
 * poll, called each frame, turns heard answers into Discover request tasks and collects the first
 * successful result per server process. States are keyed by server id, and each holds its running
 * requests by game address, so repeated answers from one address start no second request.
 */
#include "net/lan_discovery/client/client.hpp"

#include <fmt/format.h>

#include "net/discovery/request/request.hpp"

namespace skarvelons::net::lan_discovery::client {

std::string host_text(const asio::ip::address& address) {
    if (address.is_v4()) return address.to_v4().to_string();
    asio::ip::address_v6 v6 = address.to_v6();
    if (v6.is_v4_mapped()) return asio::ip::make_address_v4(asio::ip::v4_mapped, v6).to_string();
    const unsigned long scope = v6.scope_id();
    // The scope is cleared before formatting so that the text has no suffix of its own, then added
    // back as the decimal id, e.g. fe80::1%3.
    v6.scope_id(0);
    std::string text = v6.to_string();
    if (scope != 0) text += fmt::format("%{}", scope);
    return text;
}

std::expected<void, std::string> LanDiscoveryClient::start(const asio::any_io_executor& executor,
                                                           socket::Socket::Options options) {
    // An open socket is reused. A failed create leaves a client that had no socket still without
    // one, so searching() stays false.
    if (socket) {
        socket->restart();
    } else {
        auto made = socket::Socket::create(executor, std::move(options));
        if (!made) return std::unexpected(std::move(made.error()));
        socket.emplace(std::move(*made));
    }
    states.clear();
    return {};
}

std::vector<Found> LanDiscoveryClient::poll(const asio::any_io_executor& executor,
                                            const std::expected<quic::Endpoint, std::string>& endpoint) {
    std::vector<Found> found;
    if (!socket) {
        // The states of a search that timed out on an earlier poll are dropped here.
        states.clear();
        return found;
    }
    if (!socket->tick()) {
        // Requests still running are abandoned with the search.
        socket.reset();
        return found;
    }
    for (const socket::Heard& heard : socket->receive()) {
        asio::ip::udp::endpoint game_addr = heard.from;
        // The request goes to the answering host's address, but on the game port the answer named
        // rather than the port it was sent from.
        game_addr.port(heard.game_port);
        auto it = states.find(heard.id);
        if (it == states.end()) {
            // A new id beyond MAX_SERVERS is ignored, while ids already known can still have more
            // addresses asked.
            if (states.size() >= MAX_SERVERS) continue;
            it = states.emplace(heard.id, DiscoveryState{}).first;
        }
        DiscoveryState& state = it->second;
        if (state.answered || state.waiting.size() >= MAX_ADDRESSES || state.waiting.contains(game_addr)) continue;
        auto job = discovery::lan_job(endpoint, game_addr);
        state.waiting.emplace(game_addr, RequestTask::run(executor, std::move(job)));
    }
    for (auto& [id, state] : states) {
        for (auto it = state.waiting.begin(); it != state.waiting.end();) {
            // An empty outcome means the task is still running, so it stays in place.
            auto outcome = it->second.get();
            if (!outcome) {
                ++it;
                continue;
            }
            // A failed address is dropped quietly, so that its next answer
            // asks again; another address may answer meanwhile.
            if (!*outcome) {
                it = state.waiting.erase(it);
                continue;
            }
            auto& servers = (*outcome)->servers;
            auto own = servers.find(discovery::Source::official());
            found.push_back(Found{id, it->first, own == servers.end() ? std::vector<discovery::DiscoveryServer>{}
                                                                       : std::move(own->second)});
            state.answered = true;
            break;
        }
        // An answered process needs none of its other requests.
        if (state.answered) state.waiting.clear();
    }
    return found;
}

}  // namespace skarvelons::net::lan_discovery::client
