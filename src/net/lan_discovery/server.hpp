#pragma once
// The LAN discovery responder: answers valid probes on UDP port 4081 with
// the same 24 bytes (its identity and the game endpoint's port), as often as
// its ProbeLimiter lets each source be answered; its ProbeLog keeps a flood
// of probes from flooding the log.

#include "net/lan_discovery/lan_discovery.hpp"
#include "net/lan_discovery/probe_limiter.hpp"
#include "net/lan_discovery/probe_log.hpp"
#include "net/runtime/notify.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <expected>
#include <memory>
#include <string>

namespace skarvelons::net::lan_discovery::server {

class LanDiscoveryServer {
public:
    // Chooses the bind address from the game endpoint's address (binding
    // port 4081) and draws a new identity. Pass the endpoint's bound address:
    // its port is what the answers announce (the real one after a bind to 0).
    static std::expected<LanDiscoveryServer, std::string> try_new(const asio::any_io_executor& executor,
                                                                  const asio::ip::udp::endpoint& game_addr,
                                                                  ProbeLimits limits = {});
    // Binds exactly `bind_addr` (port 0 takes a free port) for an endpoint on
    // `game_port`.
    static std::expected<LanDiscoveryServer, std::string> try_new_at(const asio::any_io_executor& executor,
                                                                     const asio::ip::udp::endpoint& bind_addr,
                                                                     std::uint16_t game_port,
                                                                     ProbeLimits limits = {},
                                                                     ProbeLogLimits log_limits = {});

    // Serves probes until `stop` is notified (at any time after this call)
    // or receiving failed more than 100 times.
    static asio::awaitable<void> loop_forever(LanDiscoveryServer self, std::shared_ptr<::skarvelons::net::runtime::notify::Notify> stop);

    ServerId id() const { return id_; }
    asio::ip::udp::endpoint local_endpoint() const;

private:
    LanDiscoveryServer(std::shared_ptr<asio::ip::udp::socket> socket, ServerId id, std::uint16_t game_port,
                       ProbeLimits limits, ProbeLogLimits log_limits);

    std::shared_ptr<asio::ip::udp::socket> socket_;
    ServerId id_;
    Answer answer_;
    ProbeLimits limits_;
    ProbeLogLimits log_limits_;
};

}  // namespace skarvelons::net::lan_discovery::server
