/*
 * Creates a game's connection listener together with the sending end of its bounded channel. It
 * then polls that channel without waiting, giving a received pair, Closed or Empty.
 */
#include "net/connection_listener/networked.hpp"

namespace skarvelons::net::connection_listener {

std::pair<NetworkedConnectionListener, ConnectionSender> NetworkedConnectionListener::create(std::size_t capacity) {
    auto [tx, rx] = skarvelons::net::runtime::channel::bounded<wire::connection_listener::Incoming>(capacity);
    return {NetworkedConnectionListener(std::move(rx)), std::move(tx)};
}

wire::ListenerPoll NetworkedConnectionListener::get() {
    auto next = receiver_.try_receive();
    if (next) return std::move(*next);
    // Only the Closed error becomes Closed; every other failed receive is Empty, so the caller
    // just polls again later.
    if (next.error() == skarvelons::net::runtime::channel::TryReceiveError::Closed) return wire::connection_listener::Closed{};
    return wire::connection_listener::Empty{};
}

}  // namespace skarvelons::net::connection_listener
