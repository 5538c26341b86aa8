#include "net/discovery/discovery.hpp"

#include "log/log.hpp"

#include <fmt/format.h>

#include <limits>

namespace skarvelons::net::discovery {

std::string DiscoveryServer::format_players_with(std::uint64_t players, std::uint64_t spectators,
                                                 std::optional<skarvelons::utils::NonZeroU64> max_clients) {
    std::uint64_t total = players > std::numeric_limits<std::uint64_t>::max() - spectators
                              ? std::numeric_limits<std::uint64_t>::max()
                              : players + spectators;
    std::string out;
    if (max_clients) {
        out = fmt::format("{}/{} players", total, max_clients->get());
    } else if (total == 1) {
        out = "1 player";
    } else {
        out = fmt::format("{} players", total);
    }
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
    if (a.value_.index() != b.value_.index()) return a.value_.index() <=> b.value_.index();
    if (auto* x = std::get_if<asio::ip::address>(&a.value_)) {
        const auto& y = std::get<asio::ip::address>(b.value_);
        if (x->is_v4() != y.is_v4()) return x->is_v4() ? std::strong_ordering::less : std::strong_ordering::greater;
        if (x->is_v4()) return x->to_v4().to_bytes() <=> y.to_v4().to_bytes();
        return x->to_v6().to_bytes() <=> y.to_v6().to_bytes();
    }
    return std::get<hostname::Hostname>(a.value_) <=> std::get<hostname::Hostname>(b.value_);
}

std::strong_ordering operator<=>(const Source& a, const Source& b) {
    if (a.is_official() || b.is_official()) return b.is_official() <=> a.is_official();
    return *a.unofficial_ <=> *b.unofficial_;
}

bool DiscoveryMessage::add_source(std::size_t& count, Source source, std::vector<DiscoveryServer> list) {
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
    for (auto it = published.begin(); !cut && it != published.end(); ++it) {
        cut = message.add_source(count, Source::unofficial(it->first), std::move(it->second));
    }
    if (cut) log::warn("skarvelons::net::discovery", "discovery message truncated to {} game servers", MAX_SERVERS);
    return message;
}

}  // namespace skarvelons::net::discovery
