/*
 * Builds the list of a server's games that a given requester may see, and the text addresses a
 * host can report for itself.
 */
#include "net/discovery/listing.hpp"

namespace skarvelons::net::discovery {

std::vector<DiscoveryServer> discoverable_servers(std::span<const ListedGame> games, net::address::AddressClass requester,
                                                  std::uint16_t port) {
    std::vector<DiscoveryServer> out;
    for (const ListedGame& g : games) {
        // Games whose discoverability does not admit the requester's address class are skipped,
        // and the rest keep their input order. Protocol type and version keep their defaults, so
        // every record carries this build's values.
        if (!wire::privacy::admits(g.discoverability, requester)) continue;
        out.push_back(DiscoveryServer{
            .port = port,
            .player_count = g.player_count,
            .spectator_count = g.spectator_count,
            .max_clients = g.max_clients,
            .game_id = g.game_id,
            .name = g.name,
            .desc = g.desc,
        });
    }
    return out;
}

std::vector<std::string> host_addresses(std::span<const net::address::InterfaceAddress> interfaces) {
    std::vector<std::string> out;
    for (const auto& i : interfaces) {
        const auto& a = i.address;
        if (a.is_v4()) {
            if (a.to_v4().to_bytes()[0] == 127) continue;
            out.push_back(a.to_string());
        } else {
            auto bytes = a.to_v6().to_bytes();
            // Rebuilding the address from its bytes drops any scope id, so the text has no
            // %interface suffix.
            asio::ip::address_v6 plain(bytes);  // no scope in the text
            if (plain.is_loopback()) continue;
            // This skips link-local fe80::/10, where the first byte is 0xfe and the top two bits
            // of the second byte are 10. So fe80:: and febf:: are skipped, but fec0:: is kept.
            if (bytes[0] == 0xfe && (bytes[1] & 0xc0) == 0x80) continue;
            out.push_back(plain.to_string());
        }
    }
    return out;
}

}  // namespace skarvelons::net::discovery
