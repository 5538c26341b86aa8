#pragma once
// One listed game server: whether this client can join it, the texts of its
// entry, and the entry itself with its join button. The online and LAN
// lists draw their entries here.

#include <asio/any_io_executor.hpp>
#include <asio/ip/address.hpp>

#include <algorithm>
#include <numeric>
#include <chrono>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "client/menus/play_selection/common.hpp"
#include "client/settings/config.hpp"
#include "net/discovery/discovery.hpp"
#include "net/quic/endpoint.hpp"

namespace skarvelons::client::menus::play_selection::discovery {

using Clock = std::chrono::steady_clock;

// Protocol versions from here up are development builds.
inline constexpr std::uint32_t DEVELOPMENT_VERSIONS = 1u << 29;

// Nothing when this client can join a server of that protocol, else why not.
std::optional<std::string> incompatibility(std::uint32_t protocol_type, std::uint32_t protocol_version);

// An address as entries show it: dotted IPv4 also for an IPv4-mapped IPv6
// address, else the standard text.
std::string ip_text(const asio::ip::address& address);

// The host text of a listed server: the asking host for the answering
// server's own list, else the name or address the list was published under.
std::string host_text(const net::discovery::Source& source, std::string_view asked_host);

// The grey line under the title: players, host, game id unless "default",
// port unless 4080, and a full stop.
std::string info_text(const net::discovery::DiscoveryServer& server, std::string_view host);

// Fade-in of an entry: 125 ms from its arrival, half for an incompatible one.
float entry_opacity(Clock::time_point arrival, Clock::time_point now, bool compatible);

// A Discover answer as a list: sources in order, each source's servers in
// order, then stably by player count, highest first.
std::vector<std::pair<net::discovery::Source, net::discovery::DiscoveryServer>> flatten(
    const net::discovery::DiscoveryMessage& message);

// Sorts by player count, highest first, keeping the order of equal counts.
template <class T, class Count>
void sort_by_players(std::vector<T>& list, Count count) {
    // Sorts the positions and moves each entry once into its place: sorting
    // the entries themselves move-assigns them, where g++ 12 warns falsely
    // about the addresses some of them hold.
    std::vector<std::size_t> order(list.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return count(list[a]) > count(list[b]); });
    std::vector<T> sorted;
    sorted.reserve(list.size());
    for (const std::size_t i : order) sorted.push_back(std::move(list[i]));
    list = std::move(sorted);
}

// The entry's title and description.
void name_and_desc(std::string_view name, std::string_view desc, bool space_before);

// One entry; a click on its button (enabled when the server is compatible
// and a starter is given) joins it at `host` and its port.
void add_entry(const asio::any_io_executor& executor, const std::expected<net::quic::Endpoint, std::string>& endpoint,
               const settings::Config& settings, const std::optional<common::ConnectionStarter>& starter,
               const net::discovery::DiscoveryServer& server, const std::string& host, Clock::time_point found_at);

}  // namespace skarvelons::client::menus::play_selection::discovery
