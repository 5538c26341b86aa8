#pragma once
// The client's LAN probe socket: non-blocking, broadcast enabled, polled
// once per frame by its owner. Probe bursts go out at 0, 0.5, ... 3.5 s
// after a search starts; the search is over after 5 s.

#include "net/lan_discovery/lan_discovery.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <expected>
#include <functional>
#include <string>
#include <vector>

namespace skarvelons::net::lan_discovery::client::socket {

// One accepted answer: who answered, from where, on which game port.
struct Heard {
    ServerId id;
    std::uint16_t game_port;
    asio::ip::udp::endpoint from;
};

class Socket {
public:
    using Clock = std::chrono::steady_clock;

    struct Options {
        // Any address of either family, so IPv4 answers arrive too.
        asio::ip::address bind_address = asio::ip::address_v6::any();
        std::uint16_t port = CLIENT_PORT;
        // The probe targets; this host's broadcast addresses by default.
        std::function<std::vector<asio::ip::udp::endpoint>()> targets;
        std::function<Clock::time_point()> now = [] { return Clock::now(); };
    };

    // Binds (falling back to a free port), enables broadcast, switches to
    // non-blocking, then sends the first probe burst.
    static std::expected<Socket, std::string> create(const asio::any_io_executor& executor);
    static std::expected<Socket, std::string> create(const asio::any_io_executor& executor, Options options);

    // Starts a new search on this socket: schedule reset, targets rebuilt,
    // one burst at once.
    void restart();
    void set_addrs();
    // One probe to every target in order; failures are logged per target.
    void send();
    // Sends a burst when one is due; false once the search's 5 s are over
    // (the owner then drops the socket).
    bool tick();
    // Reads the waiting datagrams up to the first that fails the check: that
    // one is logged and dropped, and the rest wait for the next frame, so a
    // stream of bad datagrams cannot hold the frame up.
    std::vector<Heard> receive();

    const std::vector<asio::ip::udp::endpoint>& targets() const { return targets_; }
    asio::ip::udp::endpoint local_endpoint() const;

private:
    Socket(asio::ip::udp::socket socket, Options options);
    float elapsed() const;

    std::vector<asio::ip::udp::endpoint> targets_;
    asio::ip::udp::socket socket_;
    Options options_;
    Clock::time_point start_;
    float next_probe_ = 0.5f;
};

}  // namespace skarvelons::net::lan_discovery::client::socket
