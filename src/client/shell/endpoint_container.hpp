#pragma once
// The client's one QUIC endpoint for outgoing connections (server lists,
// joining), made on first use and shared by every request after that: one
// UDP socket for the whole run. A failed creation leaves the container
// empty, so the next request tries again.

#include <asio/any_io_executor.hpp>

#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "net/quic/endpoint.hpp"

namespace skarvelons::client::shell {

class EndpointContainer {
public:
    explicit EndpointContainer(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // The shared endpoint, made now if there is none, or the creation error
    // ("cannot create QUIC endpoint: ...").
    std::expected<net::quic::Endpoint, std::string> get();

    // Puts in an endpoint made elsewhere (the multiplayer entry form's).
    void put(net::quic::Endpoint endpoint) { endpoint_ = std::move(endpoint); }
    // Takes the endpoint out at shut-down; empty when none was ever made.
    std::optional<net::quic::Endpoint> take() { return std::exchange(endpoint_, std::nullopt); }
    bool holds() const { return endpoint_.has_value(); }

private:
    asio::any_io_executor executor_;
    std::optional<net::quic::Endpoint> endpoint_;
};

}  // namespace skarvelons::client::shell
