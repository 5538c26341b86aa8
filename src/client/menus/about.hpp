#pragma once
// The about screen: what the program is, how it is played, where its
// documentation is, and this build's information.

#include <filesystem>
#include <string>
#include <vector>

#include "client/menus/menu_state.hpp"
#include "wire/info/info.hpp"

namespace skarvelons::client::menus::about {

// The documentation linked from the introduction: the README that comes
// with the program, beside the executable.
std::string documentation_url(const std::filesystem::path& data_root);

// One row of the build information: label, value, and whether the value is
// a web address (shown as a link to itself; an address field holding no
// address, such as "none given", is plain text).
struct InfoRow {
    std::string label;
    std::string value;
    bool address = false;
};

// The rows shown for a record, in order; absent values have no row.
std::vector<InfoRow> info_rows(const wire::info::Info& info);

class About final : public MenuState {
public:
    About(wire::info::Info info, std::string documentation_url)
        : info_(std::move(info)), documentation_url_(std::move(documentation_url)) {}
    shell::StateChange loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

private:
    wire::info::Info info_;
    std::string documentation_url_;
};

}  // namespace skarvelons::client::menus::about
