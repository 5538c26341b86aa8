/*
 * Logs that a graceful shutdown has started, awaits the endpoint's bounded idle wait, and logs
 * again only when time runs out.
 */
#include "net/quic/wait_idle.hpp"

#include "log/log.hpp"

namespace skarvelons::net::quic {

asio::awaitable<void> wait_idle_timeout(const Endpoint& endpoint, std::chrono::milliseconds bound) {
    log::info("skarvelons::net::utils", "Gracefully finishing any connections...");
    // The result is false when the bound passed with connections still left.
    const bool idle = co_await endpoint.wait_idle(bound);
    if (!idle) {
        log::info("skarvelons::net::utils", "Finishing connections timed out, exiting now");
    }
}

}  // namespace skarvelons::net::quic
