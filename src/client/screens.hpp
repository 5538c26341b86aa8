#pragma once
// The client's screens in one table: the id the shell knows each by, its
// name in log lines, and how it is built. A new screen is a new id in
// shell/state.hpp and a new row in screens.cpp.

#include <memory>
#include <span>
#include <string_view>

#include "client/shell/state.hpp"
#include "client/shell/state_manager.hpp"

namespace skarvelons::client {

struct Screen {
    shell::StateId id;
    std::string_view name;
    // The match and the settings screen read asset files: one they cannot
    // load is the error.
    shell::StateResult (*make)(shell::GameContext& ctx);
};

// Every screen, in id order.
std::span<const Screen> screens();

}  // namespace skarvelons::client
