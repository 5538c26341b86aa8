#pragma once
// The client's one QUIC endpoint for outgoing connections (server lists,
// joining), made on first use and shared by every request after that.

#include <asio/any_io_executor.hpp>

#include <expected>
#include <optional>
#include <string>

#include "net/quic/endpoint.hpp"

namespace skarvelons::game {

class EndpointContainer {
public:
    explicit EndpointContainer(asio::any_io_executor executor) : executor_(std::move(executor)) {}

    // The endpoint, or why it could not be made. Only the first call makes
    // it; later calls give the same outcome.
    std::expected<net::quic::Endpoint, std::string> get();

    // The endpoint if one was made.
    const std::optional<std::expected<net::quic::Endpoint, std::string>>& made() const { return made_; }

private:
    asio::any_io_executor executor_;
    std::optional<std::expected<net::quic::Endpoint, std::string>> made_;
};

}  // namespace skarvelons::game
