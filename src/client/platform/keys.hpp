#pragma once
// Physical keys of the window layer (SDL scancodes) as the settings name
// them. Keys without a settings name give nothing.

#include <cstdint>
#include <optional>

#include "client/settings/input.hpp"

namespace skarvelons::client::platform {

std::optional<settings::KeyCode> key_code_from_scancode(std::uint32_t scancode);

}  // namespace skarvelons::client::platform
