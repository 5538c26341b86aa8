#pragma once
// Joining a server by host, game id and port. The host, game id and the
// spectate flag are edited in the settings directly, so the screen shows the
// values used last; the typed port text lives here.

#include <cstdint>

#include "gui/play_selection/common.hpp"
#include "gui/port_edit.hpp"

namespace skarvelons::gui::play_selection::enter_address {

class PsEnterAddress final : public common::CommonGs {
public:
    explicit PsEnterAddress(std::uint16_t stored_port) : port_edit_(port_edit::PortEdit::from_value(stored_port)) {}

    common::Common& common() override { return common_; }
    bool loop_iter(game::GameContext& ctx, const platform::Frame& frame) override;

    port_edit::PortEdit& port_edit() { return port_edit_; }

private:
    port_edit::PortEdit port_edit_;
    common::Common common_;
};

}  // namespace skarvelons::gui::play_selection::enter_address
