#pragma once
// Joining a server by host, game id and port. The host, game id and the
// spectate flag are edited in the settings directly, so the screen shows the
// values used last; the typed port text lives here.

#include <cstdint>

#include "client/gui/port_edit.hpp"
#include "client/menus/play_selection/common.hpp"

namespace skarvelons::client::menus::play_selection::enter_address {

class PsEnterAddress final : public common::CommonGs {
public:
    explicit PsEnterAddress(std::uint16_t stored_port) : port_edit_(gui::port_edit::PortEdit::from_value(stored_port)) {}

    common::Common& common() override { return common_; }
    bool loop_iter(shell::GameContext& ctx, const platform::Frame& frame) override;

    gui::port_edit::PortEdit& port_edit() { return port_edit_; }

private:
    gui::port_edit::PortEdit port_edit_;
    common::Common common_;
};

}  // namespace skarvelons::client::menus::play_selection::enter_address
