#pragma once
// The listener of a game in a server process, fed through a channel by the
// endpoint's tasks (so it belongs with the async runtime, not the core).

#include <cstddef>
#include <utility>

#include "net/runtime/channel.hpp"
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::net::connection_listener {

inline constexpr std::size_t CONNECTION_CHANNEL_CAPACITY = 256;

using ConnectionSender = skarvelons::net::runtime::channel::Sender<wire::connection_listener::Incoming>;

// A game's listener in a server process: the receiving end of the game's
// connection channel. Closed once every sender is gone and the channel is
// drained; pairs still queued when it is destroyed are destroyed with it.
class NetworkedConnectionListener final : public wire::connection_listener::ConnectionListener {
public:
    explicit NetworkedConnectionListener(skarvelons::net::runtime::channel::Receiver<wire::connection_listener::Incoming> receiver)
        : receiver_(std::move(receiver)) {}
    // A listener and the first sender of its channel (room for 256 pairs).
    static std::pair<NetworkedConnectionListener, ConnectionSender> create(
        std::size_t capacity = CONNECTION_CHANNEL_CAPACITY);

    wire::ListenerPoll get() override;

private:
    skarvelons::net::runtime::channel::Receiver<wire::connection_listener::Incoming> receiver_;
};

}  // namespace skarvelons::net::connection_listener
