#pragma once
// Physical keys of the window layer (SDL scancodes) as the settings name
// them. Keys without a settings name give nothing.

#include <cstdint>
#include <optional>

#include "game/config/input.hpp"

namespace skarvelons::platform {

std::optional<game::config::KeyCode> key_code_from_scancode(std::uint32_t scancode);

}  // namespace skarvelons::platform
