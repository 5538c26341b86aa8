#pragma once
// Discovery records: one listed game server, where a list comes from, and a
// Discover answer capped at 1000 game servers over all its sources.

#include "net/hostname/hostname.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"

#include <asio/ip/address.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace skarvelons::net::discovery {

using skarvelons::utils::max_len::MaxLenArcStr;

// The connection protocol of the handshake and message streams.
inline constexpr std::uint32_t PROTOCOL_TYPE = 0;
// The Play request version this build's game servers accept.
inline constexpr std::uint32_t PROTOCOL_VERSION = 4;
inline constexpr std::size_t MAX_SERVERS = 1000;

struct DiscoveryServer {
    std::uint32_t protocol_type = PROTOCOL_TYPE;        // a vu30 value
    std::uint32_t protocol_version = PROTOCOL_VERSION;  // a vu30 value
    std::uint16_t port = 0;
    std::uint64_t player_count = 0;
    std::uint64_t spectator_count = 0;
    std::optional<skarvelons::utils::NonZeroU64> max_clients;
    MaxLenArcStr<64> game_id;
    MaxLenArcStr<64> name;
    MaxLenArcStr<512> desc;

    // "3/8 players", "1 player", "3 players (2 playing, 1 spectating)", ...
    static std::string format_players_with(std::uint64_t player_count, std::uint64_t spectator_count,
                                           std::optional<skarvelons::utils::NonZeroU64> max_clients);
    std::string format_players() const { return format_players_with(player_count, spectator_count, max_clients); }

    friend bool operator==(const DiscoveryServer&, const DiscoveryServer&) = default;
};

// Who published a list: its IP address (no port) when it declared no host name.
class UnofficialSource {
public:
    static UnofficialSource address(const asio::ip::address& addr) { return UnofficialSource(addr); }
    static UnofficialSource host(hostname::Hostname name) { return UnofficialSource(std::move(name)); }

    const std::variant<asio::ip::address, hostname::Hostname>& value() const { return value_; }

    // Addresses before host names; IPv4 before IPv6, then octet by octet;
    // host names byte by byte.
    friend std::strong_ordering operator<=>(const UnofficialSource& a, const UnofficialSource& b);
    friend bool operator==(const UnofficialSource& a, const UnofficialSource& b) { return (a <=> b) == 0; }

private:
    explicit UnofficialSource(std::variant<asio::ip::address, hostname::Hostname> v) : value_(std::move(v)) {}
    std::variant<asio::ip::address, hostname::Hostname> value_;
};

// Official (the answering server's own list) sorts before every Unofficial.
class Source {
public:
    static Source official() { return Source(std::nullopt); }
    static Source unofficial(UnofficialSource s) { return Source(std::move(s)); }

    bool is_official() const { return !unofficial_; }
    const std::optional<UnofficialSource>& unofficial() const { return unofficial_; }

    friend std::strong_ordering operator<=>(const Source& a, const Source& b);
    friend bool operator==(const Source& a, const Source& b) { return (a <=> b) == 0; }

private:
    explicit Source(std::optional<UnofficialSource> s) : unofficial_(std::move(s)) {}
    std::optional<UnofficialSource> unofficial_;
};

struct DiscoveryMessage {
    std::map<Source, std::vector<DiscoveryServer>> servers;

    // The own list under Official, then each published list in source order,
    // up to 1000 records in all; lists after a cut one are left out.
    static DiscoveryMessage build(std::vector<DiscoveryServer> own,
                                  std::map<UnofficialSource, std::vector<DiscoveryServer>> published);

    // Adds a list under the cap, replacing one under the same source; keeps
    // the running record count. True when the list had to be cut (a cut list
    // is still inserted, even when it became empty).
    bool add_source(std::size_t& count, Source source, std::vector<DiscoveryServer> list);

    friend bool operator==(const DiscoveryMessage&, const DiscoveryMessage&) = default;
};

}  // namespace skarvelons::net::discovery
