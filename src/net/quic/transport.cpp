/*
 * Builds a fresh TransportConfig for a mode, changing only the idle time-out, keep-alive and ack
 * hold from the struct's defaults.
 */
#include "net/quic/transport.hpp"

namespace skarvelons::net::quic {

std::shared_ptr<const TransportConfig> transport_config(std::uint8_t mode) {
    auto c = std::make_shared<TransportConfig>();
    // For example, mode 2 gives 120 s idle and 105 s keep-alive with no ack hold, while mode 7
    // falls through to mode 0's settings.
    c->max_idle_timeout = std::chrono::milliseconds(mode == 1 || mode == 2 ? 120000 : 30000);
    if (mode == 2) c->keep_alive_interval = std::chrono::seconds(105);
    if (mode != 1 && mode != 2) c->ack_hold = std::chrono::milliseconds(20);
    return c;
}

std::shared_ptr<const TransportConfig> transport_config(TransportMode mode) {
    return transport_config(static_cast<std::uint8_t>(mode));
}

}  // namespace skarvelons::net::quic
