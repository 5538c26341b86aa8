#pragma once
// The online servers: the public game servers that the discovery server
// named in the settings knows, listed as entries to join.

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "client/menus/play_selection/common.hpp"
#include "client/menus/play_selection/discovery.hpp"
#include "net/discovery/discovery.hpp"

namespace skarvelons::client::menus::play_selection::online {

inline constexpr std::string_view SEARCH_FAILED = "failed discovering servers: ";

struct Servers {
    std::vector<std::pair<net::discovery::Source, net::discovery::DiscoveryServer>> list;
    discovery::Clock::time_point found_at;
    std::string host;
};

using SearchTask = net::runtime::task::Task<std::pair<std::string, net::discovery::DiscoveryMessage>>;

class PsOnline final : public common::CommonGs {
public:
    common::Common& common() override { return common_; }
    bool loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;
    void disable(shell::GameContext&) override { search_.reset(); }

    const std::optional<Servers>& servers() const { return servers_; }
    bool searching() const { return search_.has_value(); }

    // Starts asking the discovery host (a search already running is dropped).
    void start_search(shell::GameContext& ctx);
    // Takes the search's outcome once it is there: a failure goes to the
    // error window, a list replaces the earlier one and closes the window
    // of an earlier failed search.
    void take_search_result();

private:
    std::optional<Servers> servers_;
    common::Common common_;
    std::optional<SearchTask> search_;
};

}  // namespace skarvelons::client::menus::play_selection::online
