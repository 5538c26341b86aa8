/*
 * Implements the discovery records: the player-count text for a listed game server, the total
 * order of list sources, and a Discover answer built under the 1000-server cap. `build` feeds the
 * own list and then each published list through `add_source`, which shares a running count across
 * calls and cuts the list that crosses the cap. Map keys follow the source ordering, so the
 * Official list comes first and unofficial lists follow with addresses before host names. The
 * binary and debug forms of sources are defined here too.
 */
#include "net/discovery/discovery.hpp"

#include "log/log.hpp"
#include "utils/debug/debug.hpp"

#include <fmt/format.h>

#include <limits>

namespace skarvelons::net::discovery {

std::string DiscoveryServer::format_players_with(std::uint64_t players, std::uint64_t spectators,
                                                 std::optional<skarvelons::utils::NonZeroU64> max_clients) {
    // This is a saturating sum: when adding would overflow, the total stays at the largest u64
    // instead of wrapping.
    std::uint64_t total = players > std::numeric_limits<std::uint64_t>::max() - spectators
                              ? std::numeric_limits<std::uint64_t>::max()
                              : players + spectators;
    std::string out;
    // A known cap takes precedence over the singular form, so 1 player with a max of 4 reads "1/4
    // players".
    if (max_clients) {
        out = fmt::format("{}/{} players", total, max_clients->get());
    } else if (total == 1) {
        out = "1 player";
    } else {
        out = fmt::format("{} players", total);
    }
    // For example, 2 players and 1 spectator with a max of 8 give "3/8 players (2 playing, 1
    // spectating)". Without a max, 0 players and 2 spectators give "2 players (all spectating)".
    if (spectators != 0) {
        if (players != 0) {
            out += fmt::format(" ({} playing, {} spectating)", players, spectators);
        } else {
            out += " (all spectating)";
        }
    }
    return out;
}

std::strong_ordering operator<=>(const UnofficialSource& a, const UnofficialSource& b) {
    // The variant index decides first, so every address sorts before every host name.
    if (a.value_.index() != b.value_.index()) return a.value_.index() <=> b.value_.index();
    if (auto* x = std::get_if<asio::ip::address>(&a.value_)) {
        const auto& y = std::get<asio::ip::address>(b.value_);
        if (x->is_v4() != y.is_v4()) return x->is_v4() ? std::strong_ordering::less : std::strong_ordering::greater;
        if (x->is_v4()) return x->to_v4().to_bytes() <=> y.to_v4().to_bytes();
        return x->to_v6().to_bytes() <=> y.to_v6().to_bytes();
    }
    return std::get<wire::hostname::Hostname>(a.value_) <=> std::get<wire::hostname::Hostname>(b.value_);
}

std::strong_ordering operator<=>(const Source& a, const Source& b) {
    // When either side is Official, two Officials compare equal. Otherwise the Official side is
    // less, because true compares greater than false and the operands are swapped.
    if (a.is_official() || b.is_official()) return b.is_official() <=> a.is_official();
    return *a.unofficial_ <=> *b.unofficial_;
}

bool DiscoveryMessage::add_source(std::size_t& count, Source source, std::vector<DiscoveryServer> list) {
    // Room never underflows; it is zero once the count reaches 1000. For example, a count of 990
    // and a list of 15 give room 10. The list is cut to 10, the count becomes 1000 and true is
    // returned.
    std::size_t room = count < MAX_SERVERS ? MAX_SERVERS - count : 0;
    bool cut = list.size() > room;
    if (cut) list.resize(room);
    count += list.size();
    servers.insert_or_assign(std::move(source), std::move(list));
    return cut;
}

DiscoveryMessage DiscoveryMessage::build(std::vector<DiscoveryServer> own,
                                         std::map<UnofficialSource, std::vector<DiscoveryServer>> published) {
    DiscoveryMessage message;
    std::size_t count = 0;
    bool cut = message.add_source(count, Source::official(), std::move(own));
    // The loop stops after the first cut list, so later sources are not inserted at all, not even
    // as empty lists.
    for (auto it = published.begin(); !cut && it != published.end(); ++it) {
        cut = message.add_source(count, Source::unofficial(it->first), std::move(it->second));
    }
    if (cut) log::warn("skarvelons::net::discovery", "discovery message truncated to {} game servers", MAX_SERVERS);
    return message;
}

namespace enc = skarvelons::utils::encoding;

void bin_encode(enc::Writer& w, const UnofficialSource& s) {
    // The outer varint is the variant index (0 for an address, 1 for a host name), which
    // bin_decode checks. An address then writes its family (0 for IPv4, 1 for IPv6) and its raw 4
    // or 16 bytes with no length prefix.
    w.varint(s.value().index());
    if (auto* addr = std::get_if<asio::ip::address>(&s.value())) {
        if (addr->is_v4()) {
            w.varint(0);
            auto b = addr->to_v4().to_bytes();
            w.raw(b.data(), b.size());
        } else {
            w.varint(1);
            auto b = addr->to_v6().to_bytes();
            w.raw(b.data(), b.size());
        }
    } else {
        wire::hostname::bin_encode(w, std::get<wire::hostname::Hostname>(s.value()));
    }
}

bool bin_decode(enc::Reader& r, UnofficialSource& s) {
    std::uint32_t variant;
    if (!r.varint_as(variant)) return false;
    if (variant == 1) {
        wire::hostname::Hostname h;
        if (!wire::hostname::bin_decode(r, h)) return false;
        s = UnofficialSource::host(std::move(h));
        return true;
    }
    // Any variant index other than 0 or 1 is rejected with an error naming the two valid values.
    if (variant != 0) return r.fail(enc::Error::invalid_integer(variant, enc::variant_range_text<2>()));
    std::uint32_t family;
    if (!r.varint_as(family)) return false;
    const std::uint8_t* p;
    if (family == 0) {
        // The byte count follows from the family. A short input fails in take and returns false
        // before s is assigned.
        if (!r.take(4, p)) return false;
        asio::ip::address_v4::bytes_type b;
        std::copy(p, p + 4, b.begin());
        s = UnofficialSource::address(asio::ip::address_v4(b));
        return true;
    }
    if (family != 1) return r.fail(enc::Error::invalid_integer(family, enc::variant_range_text<2>()));
    if (!r.take(16, p)) return false;
    asio::ip::address_v6::bytes_type b;
    std::copy(p, p + 16, b.begin());
    s = UnofficialSource::address(asio::ip::address_v6(b));
    return true;
}

// Official carries no payload, so it encodes as the single varint 0; Unofficial is 1 followed by
// its source.
void bin_encode(enc::Writer& w, const Source& s) {
    if (s.is_official()) {
        w.varint(0);
    } else {
        w.varint(1);
        bin_encode(w, *s.unofficial());
    }
}

bool bin_decode(enc::Reader& r, Source& s) {
    std::uint32_t variant;
    if (!r.varint_as(variant)) return false;
    if (variant == 0) {
        s = Source::official();
        return true;
    }
    if (variant != 1) return r.fail(enc::Error::invalid_integer(variant, enc::variant_range_text<2>()));
    UnofficialSource u;
    if (!bin_decode(r, u)) return false;
    s = Source::unofficial(std::move(u));
    return true;
}

// Addresses print in asio's text form, while host names use the host name's own debug text inside
// Host(...).
void debug_fmt(std::string& out, const UnofficialSource& s) {
    if (auto* addr = std::get_if<asio::ip::address>(&s.value())) {
        out += "Address(" + addr->to_string() + ")";
    } else {
        out += "Host(";
        wire::hostname::debug_fmt(out, std::get<wire::hostname::Hostname>(s.value()));
        out += ')';
    }
}

void debug_fmt(std::string& out, const Source& s) {
    if (s.is_official()) {
        out += "Official";
    } else {
        out += "Unofficial(";
        debug_fmt(out, *s.unofficial());
        out += ')';
    }
}

}  // namespace skarvelons::net::discovery
