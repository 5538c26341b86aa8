#pragma once
// Discovery records: one listed game server, where a list comes from, and a
// Discover answer capped at 1000 game servers over all its sources.

#include "utils/encoding/encoding.hpp"
#include "utils/fields.hpp"
#include "utils/max_len.hpp"
#include "utils/nonzero.hpp"
#include "wire/hostname/hostname.hpp"
#include "wire/klev/vu30.hpp"

#include <asio/ip/address.hpp>

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <variant>
#include <vector>

namespace skarvelons::net::discovery {

using skarvelons::utils::max_len::MaxLenArcStr;
using wire::klev::vu30::Vu30;

// The connection protocol of the handshake and message streams.
inline constexpr std::uint32_t PROTOCOL_TYPE = 0;
// The Play request version this build's game servers accept.
inline constexpr std::uint32_t PROTOCOL_VERSION = 4;
inline constexpr std::size_t MAX_SERVERS = 1000;
// What a client reads of a Discover answer at most.
inline constexpr std::size_t MAX_ANSWER_BYTES = 1000000;

struct DiscoveryServer {
    wire::klev::vu30::Vu30 protocol_type = *wire::klev::vu30::Vu30::try_from(PROTOCOL_TYPE);
    wire::klev::vu30::Vu30 protocol_version = *wire::klev::vu30::Vu30::try_from(PROTOCOL_VERSION);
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

    static constexpr std::string_view type_name = "DiscoveryServer";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::field("protocol_type", &DiscoveryServer::protocol_type),
        skarvelons::utils::fields::field("protocol_version", &DiscoveryServer::protocol_version),
        skarvelons::utils::fields::field("port", &DiscoveryServer::port),
        skarvelons::utils::fields::field("player_count", &DiscoveryServer::player_count),
        skarvelons::utils::fields::field("spectator_count", &DiscoveryServer::spectator_count),
        skarvelons::utils::fields::field("max_clients", &DiscoveryServer::max_clients),
        skarvelons::utils::fields::field("game_id", &DiscoveryServer::game_id),
        skarvelons::utils::fields::field("name", &DiscoveryServer::name),
        skarvelons::utils::fields::field("desc", &DiscoveryServer::desc),
    };
};

// Who published a list: its IP address (no port) when it declared no host name.
class UnofficialSource {
public:
    UnofficialSource() : value_(asio::ip::address()) {}
    static UnofficialSource address(const asio::ip::address& addr) { return UnofficialSource(addr); }
    static UnofficialSource host(wire::hostname::Hostname name) { return UnofficialSource(std::move(name)); }

    const std::variant<asio::ip::address, wire::hostname::Hostname>& value() const { return value_; }

    // Addresses before host names; IPv4 before IPv6, then octet by octet;
    // host names byte by byte.
    friend std::strong_ordering operator<=>(const UnofficialSource& a, const UnofficialSource& b);
    friend bool operator==(const UnofficialSource& a, const UnofficialSource& b) { return (a <=> b) == 0; }

private:
    explicit UnofficialSource(std::variant<asio::ip::address, wire::hostname::Hostname> v) : value_(std::move(v)) {}
    std::variant<asio::ip::address, wire::hostname::Hostname> value_;
};

// Official (the answering server's own list) sorts before every Unofficial.
class Source {
public:
    Source() = default;  // Official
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

    static constexpr std::string_view type_name = "DiscoveryMessage";
    static constexpr auto fields =
        std::tuple{skarvelons::utils::fields::field("servers", &DiscoveryMessage::servers)};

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

// Binary forms: a variant index byte, then the payload (an IP address as
// its own variant of 4 or 16 octets, a host name as a string).
void bin_encode(skarvelons::utils::encoding::Writer& w, const UnofficialSource& s);
bool bin_decode(skarvelons::utils::encoding::Reader& r, UnofficialSource& s);
void bin_encode(skarvelons::utils::encoding::Writer& w, const Source& s);
bool bin_decode(skarvelons::utils::encoding::Reader& r, Source& s);

// Debug texts: Official, Unofficial(Address(192.0.2.1)), Unofficial(Host(Hostname("x"))).
void debug_fmt(std::string& out, const UnofficialSource& s);
void debug_fmt(std::string& out, const Source& s);

}  // namespace skarvelons::net::discovery
