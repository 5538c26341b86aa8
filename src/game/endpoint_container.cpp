/*
 * Creates the QUIC endpoint lazily and caches its first outcome, error included.
 */
#include "game/endpoint_container.hpp"

namespace skarvelons::game {

std::expected<net::quic::Endpoint, std::string> EndpointContainer::get() {
    if (!made_) made_ = net::quic::client_endpoint(executor_);
    return *made_;
}

}  // namespace skarvelons::game
