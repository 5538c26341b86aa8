#pragma once
// The LAN servers: a search of the local network on request, and the game
// servers found, listed as entries to join.

#include <memory>
#include <string>
#include <vector>

#include "client/menus/play_selection/common.hpp"
#include "client/menus/play_selection/discovery.hpp"
#include "net/lan_discovery/client/client.hpp"

namespace skarvelons::client::menus::play_selection::local {

inline constexpr std::string_view SEARCH_FAILED = "failed searching LAN: ";

struct LocalDiscoveryServer {
    std::shared_ptr<const std::string> host;
    net::discovery::DiscoveryServer server;
    discovery::Clock::time_point found_at;
};

class PsLocal final : public common::CommonGs {
public:
    PsLocal() = default;
    // Tests search with their own socket options.
    explicit PsLocal(net::lan_discovery::client::socket::Socket::Options options) : options_(std::move(options)) {}

    common::Common& common() override { return common_; }
    bool loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;
    void disable(shell::GameContext&) override { client_.close(); }

    const std::vector<LocalDiscoveryServer>& servers() const { return servers_; }
    bool searching() const { return client_.searching(); }

    void start_search(shell::GameContext& ctx);
    // The search's step of one frame, before the pass.
    void poll(shell::GameContext& ctx, const std::expected<net::quic::Endpoint, std::string>& endpoint);

private:
    std::vector<LocalDiscoveryServer> servers_;
    net::lan_discovery::client::LanDiscoveryClient client_;
    common::Common common_;
    net::lan_discovery::client::socket::Socket::Options options_;
};

}  // namespace skarvelons::client::menus::play_selection::local
