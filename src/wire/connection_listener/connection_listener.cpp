/*
 * Hands over the singleplayer listener's one connection.
 */
#include "wire/connection_listener/connection_listener.hpp"

namespace skarvelons::wire::connection_listener {

ListenerPoll SingleplayerConnectionListener::get() {
    if (!pending_) return Empty{};
    Incoming out = std::move(*pending_);
    // Emptied after the move, so later polls return Empty.
    pending_.reset();
    return out;
}

}  // namespace skarvelons::wire::connection_listener
