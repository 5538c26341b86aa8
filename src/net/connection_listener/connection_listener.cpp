/*
 * Polls listeners for incoming connections without waiting. The networked one drains a bounded
 * channel, and the singleplayer one hands out its single stored connection once.
 */
#include "net/connection_listener/connection_listener.hpp"

namespace skarvelons::net::connection_listener {

std::pair<NetworkedConnectionListener, ConnectionSender> NetworkedConnectionListener::create(std::size_t capacity) {
    auto [tx, rx] = skarvelons::utils::channel::bounded<Incoming>(capacity);
    return {NetworkedConnectionListener(std::move(rx)), std::move(tx)};
}

ListenerPoll NetworkedConnectionListener::get() {
    auto next = receiver_.try_receive();
    if (next) return std::move(*next);
    // Only the Closed error maps to Closed; any other failed receive is reported as Empty.
    if (next.error() == skarvelons::utils::channel::TryReceiveError::Closed) return Closed{};
    return Empty{};
}

ListenerPoll SingleplayerConnectionListener::get() {
    if (!pending_) return Empty{};
    Incoming out = std::move(*pending_);
    // The reset after the move makes a second call report Empty rather than hand out a moved-from
    // connection.
    pending_.reset();
    return out;
}

}  // namespace skarvelons::net::connection_listener
