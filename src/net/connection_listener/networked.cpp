#include "net/connection_listener/networked.hpp"

namespace skarvelons::net::connection_listener {

std::pair<NetworkedConnectionListener, ConnectionSender> NetworkedConnectionListener::create(std::size_t capacity) {
    auto [tx, rx] = skarvelons::utils::channel::bounded<Incoming>(capacity);
    return {NetworkedConnectionListener(std::move(rx)), std::move(tx)};
}

ListenerPoll NetworkedConnectionListener::get() {
    auto next = receiver_.try_receive();
    if (next) return std::move(*next);
    if (next.error() == skarvelons::utils::channel::TryReceiveError::Closed) return Closed{};
    return Empty{};
}

}  // namespace skarvelons::net::connection_listener
