#include "game/endpoint_container.hpp"

namespace skarvelons::game {

std::expected<net::utils::quic::Endpoint, std::string> EndpointContainer::get() {
    if (!made_) made_ = net::utils::quic::client_endpoint(executor_);
    return *made_;
}

}  // namespace skarvelons::game
