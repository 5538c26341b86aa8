/*
 * Hands out the shared QUIC endpoint, creating and caching it on the first successful call; a
 * failed creation caches nothing.
 */
#include "client/shell/endpoint_container.hpp"

namespace skarvelons::client::shell {

std::expected<net::quic::Endpoint, std::string> EndpointContainer::get() {
    if (endpoint_) return *endpoint_;
    auto made = net::quic::client_endpoint(executor_);
    if (!made) return std::unexpected(made.error());
    endpoint_ = *made;
    return std::move(*made);
}

}  // namespace skarvelons::client::shell
