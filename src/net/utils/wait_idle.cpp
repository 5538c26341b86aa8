/*
 * Logs the start of a graceful shutdown, waits up to `bound` for the endpoint's connections to
 * finish, and logs when that time runs out.
 */
#include "net/utils/wait_idle.hpp"

#include "log/log.hpp"

namespace skarvelons::net::utils {

asio::awaitable<void> wait_idle_timeout(const quic::Endpoint& endpoint, std::chrono::milliseconds bound) {
    log::info("skarvelons::net::utils", "Gracefully finishing any connections...");
    const bool idle = co_await endpoint.wait_idle(bound);
    if (!idle) {
        log::info("skarvelons::net::utils", "Finishing connections timed out, exiting now");
    }
}

}  // namespace skarvelons::net::utils
