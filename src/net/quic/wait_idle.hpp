#pragma once
// Graceful close of a QUIC endpoint within a time limit.

#include "net/quic/endpoint.hpp"

#include <asio/awaitable.hpp>

#include <chrono>

namespace skarvelons::net::quic {

inline constexpr std::chrono::milliseconds wait_idle_bound{15000};

// On an endpoint the caller has already closed: logs "Gracefully finishing
// any connections...", waits until the endpoint has no connections left, at
// most `bound`, and logs "Finishing connections timed out, exiting now" when
// the bound ran out. Never fails.
asio::awaitable<void> wait_idle_timeout(const Endpoint& endpoint,
                                        std::chrono::milliseconds bound = wait_idle_bound);

}  // namespace skarvelons::net::quic
