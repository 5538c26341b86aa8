/*
 * Owns the client's probe socket for one search. create binds it, possibly on a fallback port, and
 * sends the first burst. tick, polled each frame, sends the later bursts on a half-second schedule
 * and ends the search after 5 s, and receive drains the answers that check_answer accepts. restart
 * reuses the bound socket for a new search by resetting the clock and rebuilding the targets.
 */
#include "net/lan_discovery/client/socket.hpp"

#include "log/log.hpp"
#include "net/lan_discovery/addresses.hpp"
#include "net/socket/udp.hpp"

#include <asio/socket_base.hpp>
#include <fmt/format.h>

#include <limits>

namespace skarvelons::net::lan_discovery::client::socket {

namespace {

constexpr std::string_view target = "skarvelons::net::lan_discovery::client::socket";
// Receive failures are the searching client's, logged under its module.
constexpr std::string_view client_target = "skarvelons::net::lan_discovery::client";

std::string text(const asio::ip::udp::endpoint& e) {
    return e.address().is_v6() ? fmt::format("[{}]:{}", e.address().to_string(), e.port())
                               : fmt::format("{}:{}", e.address().to_string(), e.port());
}

}  // namespace

Socket::Socket(asio::ip::udp::socket socket, Options options)
    : socket_(std::move(socket)), options_(std::move(options)), start_(options_.now()) {}

std::expected<Socket, std::string> Socket::create(const asio::any_io_executor& executor) {
    return create(executor, Options{});
}

std::expected<Socket, std::string> Socket::create(const asio::any_io_executor& executor, Options options) {
    // Without a caller-supplied list, the targets are this host's broadcast addresses, read again
    // at create and at each restart.
    if (!options.targets) options.targets = probe_targets_of_this_host;
    const asio::ip::udp::endpoint wanted(options.bind_address, options.port);
    auto bound = net::socket::udp::create(executor, wanted);
    // Only a fixed port falls back: the socket is bound again on port 0 so that the system picks a
    // free one. A failure on port 0 is final.
    if (!bound && options.port != 0) {
        const bool in_use = bound.error() == std::errc::address_in_use;
        log::warn(target, "failed binding LAN discovery to port {}{}", options.port,
                  in_use ? std::string(" because that port is already used (you might be scanning the LAN on "
                                       "multiple games at the same time)")
                         : ": " + bound.error().message());
        log::warn(target,
                  "this could mean you will get no results if a firewall is blocking incoming traffic but allowing "
                  "UDP port {}",
                  options.port);
        bound = net::socket::udp::create(executor, asio::ip::udp::endpoint(options.bind_address, 0));
    }
    if (!bound) return std::unexpected("cannot bind socket: " + bound.error().message());
    asio::error_code ec;
    bound->set_option(asio::socket_base::broadcast(true), ec);
    if (ec) return std::unexpected("set_broadcast failed: " + ec.message());
    bound->non_blocking(true, ec);
    if (ec) return std::unexpected("set_nonblocking failed: " + ec.message());
    // The burst at 0 s is sent here or by restart, not by tick.
    Socket socket(std::move(*bound), std::move(options));
    socket.set_addrs();
    socket.send();
    return socket;
}

void Socket::restart() {
    start_ = options_.now();
    next_probe_ = 0.5f;
    set_addrs();
    send();
}

void Socket::set_addrs() { targets_ = options_.targets(); }

void Socket::send() {
    log::debug(target, "Sending LAN discovery message");
    const Probe p = probe();
    for (const auto& t : targets_) {
        asio::error_code ec;
        // A dual-stack socket reaches IPv4 targets by their mapped form.
        asio::ip::udp::endpoint to = t;
        if (t.address().is_v4() && socket_.local_endpoint(ec).address().is_v6()) {
            to = {asio::ip::make_address_v6(asio::ip::v4_mapped, t.address().to_v4()), t.port()};
        }
        socket_.send_to(asio::buffer(p), to, 0, ec);
        if (ec) log::debug(target, "cannot send to {}: {}", text(t), ec.message());
    }
}

float Socket::elapsed() const {
    return std::chrono::duration<float>(options_.now() - start_).count();
}

bool Socket::tick() {
    float t = elapsed();
    // Trace: bursts go at 0.5, 1.0 … 3.5 s, and after 3.5 the next value, 4.0, becomes infinity,
    // so no more are sent. Only one burst goes out per tick: after a stall to 1.2 s, one burst is
    // sent and next_probe_ becomes 1.0, so the following frame sends again.
    if (t >= 5.0f) return false;
    if (t >= next_probe_) {
        send();
        next_probe_ += 0.5f;
        if (next_probe_ >= 4.0f) next_probe_ = std::numeric_limits<float>::infinity();
    }
    return true;
}

std::vector<Heard> Socket::receive() {
    std::vector<Heard> heard;
    std::array<std::uint8_t, ANSWER_BUFFER_LEN> buffer{};
    for (;;) {
        asio::ip::udp::endpoint from;
        asio::error_code ec;
        std::size_t n = socket_.receive_from(asio::buffer(buffer), from, 0, ec);
        // An empty queue is the normal end of the drain.
        if (ec == asio::error::would_block || ec == asio::error::try_again) break;
        if (ec) {
            log::warn(client_target, "failed receiving from socket: {}", ec.message());
            break;
        }
        auto checked = check_answer(std::span(buffer.data(), n));
        if (!checked) {
            log::debug(target, "bad LAN discovery response from {}: {}", text(from), checked.error());
            // The bad datagram is already consumed, so the next frame starts with the one after
            // it.
            break;
        }
        heard.push_back({checked->id, checked->game_port, from});
    }
    return heard;
}

asio::ip::udp::endpoint Socket::local_endpoint() const {
    asio::error_code ec;
    return socket_.local_endpoint(ec);
}

}  // namespace skarvelons::net::lan_discovery::client::socket
