#pragma once
// The game servers a requester may see, and the host's own usable addresses.

#include "net/address/ip_classify.hpp"
#include "net/discovery/discovery.hpp"
#include "wire/privacy/privacy.hpp"

#include <span>
#include <string>
#include <vector>

namespace skarvelons::net::discovery {

// One game server as the list needs it: a copy taken from the router, so no
// lock is held while the list is built.
struct ListedGame {
    MaxLenArcStr<64> game_id;
    MaxLenArcStr<64> name;
    MaxLenArcStr<512> desc;
    wire::privacy::PrivacyLevel discoverability = wire::privacy::PrivacyLevel::None;
    wire::privacy::PrivacyLevel joinability = wire::privacy::PrivacyLevel::None;
    std::uint64_t player_count = 0;
    std::uint64_t spectator_count = 0;
    std::optional<skarvelons::utils::NonZeroU64> max_clients;
};

// The records of the games whose discoverability admits the requester, in
// the given order (the router's: ascending game id), all on the endpoint's port.
std::vector<DiscoveryServer> discoverable_servers(std::span<const ListedGame> games, net::address::AddressClass requester,
                                                  std::uint16_t port);

// Every interface address in the list's order as text (no port, no scope),
// leaving out 127.0.0.0/8, ::1 and fe80::/10.
std::vector<std::string> host_addresses(std::span<const net::address::InterfaceAddress> interfaces);

}  // namespace skarvelons::net::discovery
