#pragma once
// How far the player can trust a connection: decided when connecting, it
// travels with the connection into its message stream and is shown to the
// player.

#include <cstdint>
#include <string_view>

namespace skarvelons::wire {

enum class Security : std::uint8_t { Secure = 0, Local = 1, Insecure = 2 };

// "Secure", "Local", "Insecure".
std::string_view to_string(Security s);
// "Secure connection", "Local connection",
// "INSECURE connection! Chat messages can be eavesdropped."
std::string_view player_text(Security s);

}  // namespace skarvelons::wire
