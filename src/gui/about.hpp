#pragma once
// The about screen: what the program is, how it is played, where its
// documentation is, and this build's information.

#include "gui/menu_state.hpp"
#include "net/info/info.hpp"

namespace skarvelons::gui::about {

// The documentation's address, linked from the introduction.
inline constexpr std::string_view documentation_url = "https://skarvelons.org/docs";

// One row of the build information: label, value, and whether the value is
// an address (shown as a link to itself).
struct InfoRow {
    std::string label;
    std::string value;
    bool address = false;
};

// The rows shown for a record, in order; absent values have no row.
std::vector<InfoRow> info_rows(const net::info::Info& info);

class About final : public MenuState {
public:
    explicit About(net::info::Info info) : info_(std::move(info)) {}
    game::StateChange loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;

private:
    net::info::Info info_;
};

}  // namespace skarvelons::gui::about
