/*
 * Supports tests that flood a loopback QUIC server with real client Initials while a regular
 * player keeps playing. capture_initials aims connection attempts at a plain UDP socket that never
 * answers and keeps the datagrams typed Initial. Flood replays those datagrams once each on its
 * own thread, paced and spread over many 127.77.x.y sockets, and can pause at hold_at until
 * release(). Player joins game "default" on its own runtime; a thread of its own then sends one
 * input per frame and drains replies until stop(). resident_kib reads resident memory from /proc.
 */
#include "support/initial_flood.hpp"

#include <arpa/inet.h>
#include <fmt/format.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/use_future.hpp>
#include <fstream>
#include <future>
#include <mutex>
#include <stdexcept>

#include "net/message_stream/networked/client.hpp"
#include "net/quic/endpoint.hpp"
#include "net/quic/tls.hpp"
#include "net/quic/wait_idle.hpp"
#include "net/runtime/runtime.hpp"
#include "net/socket/udp.hpp"
#include "wire/message/message.hpp"

namespace skarvelons::test {

namespace quic = net::quic;
namespace message = wire::message;
using net::message_stream::networked::ClientMessageStream;

namespace {

// Decrements running once connect returns; capture_initials polls that counter after closing the
// endpoint.
asio::awaitable<void> start_attempt(quic::Endpoint endpoint, asio::ip::udp::endpoint to,
                                    std::shared_ptr<const quic::ClientConfig> config,
                                    std::shared_ptr<std::atomic<std::size_t>> running) {
    // Never answered: ends when the endpoint is closed.
    (void)co_await endpoint.connect(to, std::move(config), "localhost");
    --*running;
}

// A plain loopback UDP socket (not Asio: the flood thread blocks on it).
int udp_socket(const std::string& address, std::uint16_t port = 0) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    if (::inet_pton(AF_INET, address.c_str(), &a.sin_addr) != 1 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

}  // namespace

std::vector<Datagram> capture_initials(std::size_t count) {
    const int capture = udp_socket("127.0.0.1");
    if (capture < 0) throw std::runtime_error("cannot bind the capture socket");
    // Asks for an 8 MiB receive buffer, so a burst of 500 Initials is less likely to overflow
    // before recv reads it; a refusal is ignored.
    int big = 8 << 20;
    (void)::setsockopt(capture, SOL_SOCKET, SO_RCVBUF, &big, sizeof big);
    sockaddr_in bound{};
    socklen_t len = sizeof bound;
    ::getsockname(capture, reinterpret_cast<sockaddr*>(&bound), &len);
    const asio::ip::udp::endpoint to(asio::ip::make_address("127.0.0.1"), ntohs(bound.sin_port));

    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) throw std::runtime_error(config.error());
    std::vector<Datagram> out;
    out.reserve(count);
    net::runtime::Runtime runtime(2);
    // Attempts start in chunks of 500, each chunk on a fresh socket and endpoint: a count of 1200
    // runs chunks of 500, 500 and 200.
    constexpr std::size_t chunk = 500;
    while (out.size() < count) {
        const std::size_t n = std::min(chunk, count - out.size());
        auto socket = net::socket::udp::create(runtime.executor(), {asio::ip::make_address("127.0.0.1"), 0});
        if (!socket) throw std::runtime_error("cannot bind a client socket");
        auto endpoint = quic::Endpoint::client(std::move(*socket));
        if (!endpoint) throw std::runtime_error(endpoint.error());
        auto running = std::make_shared<std::atomic<std::size_t>>(n);
        for (std::size_t i = 0; i < n; ++i)
            asio::co_spawn(endpoint->executor(), start_attempt(*endpoint, to, *config, running), asio::detached);
        // One datagram per attempt: its first flight is one padded Initial.
        std::size_t got = 0;
        while (got < n) {
            pollfd p{capture, POLLIN, 0};
            if (::poll(&p, 1, 5000) <= 0) throw std::runtime_error("no Initial captured");
            Datagram d(2048);
            const ssize_t r = ::recv(capture, d.data(), d.size(), 0);
            if (r <= 0) continue;
            d.resize(static_cast<std::size_t>(r));
            // Long header, Initial type: the rest (retransmissions) is not wanted.
            if ((d[0] & 0xf0) != 0xc0) continue;
            out.push_back(std::move(d));
            ++got;
        }
        // Every attempt ends with the endpoint, before the runtime does.
        endpoint->close(0, "");
        // Waits at most 1000 × 5 ms, about 5 s, for the chunk's attempts to end, and goes on even
        // if some never do.
        for (int i = 0; i < 1000 && *running > 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The last handles are gone: let their shut-downs run.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    ::close(capture);
    return out;
}

Flood::Flood(std::vector<Datagram> initials, FloodPlan plan) : initials_(std::move(initials)), plan_(plan) {
    if (!plan_.server.address().is_loopback() ||
        (plan_.server.address().is_v6() && !plan_.server.address().to_v6().is_loopback()))
        throw std::invalid_argument("floods go to loopback servers only");
    thread_ = std::thread([this] {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_port = htons(plan_.server.port());
        ::inet_pton(AF_INET, "127.0.0.1", &to.sin_addr);
        auto start = std::chrono::steady_clock::now();
        const std::size_t sources = std::max<std::size_t>(plan_.sources, 1);
        // Ceiling division: 2500 Initials over 1000 sources gives 3 each, so only 834 sources
        // send, and the last of them sends one.
        const std::size_t per_source = (initials_.size() + sources - 1) / sources;
        std::size_t next = 0;
        for (std::size_t s = 0; s < sources && next < initials_.size(); ++s) {
            // 127.77.0.1, 127.77.0.2, ...: never an address the tests use.
            const auto address = fmt::format("127.77.{}.{}", 1 + s / 250, 1 + s % 250);
            const int fd = udp_socket(address);
            // A source that cannot bind is skipped without advancing next, so the following source
            // starts with the same datagrams.
            if (fd < 0) continue;
            for (std::size_t k = 0; k < per_source && next < initials_.size(); ++k, ++next) {
                // hold_at defaults to SIZE_MAX, which next never reaches, so by default the flood
                // does not pause.
                if (next == plan_.hold_at) {
                    std::unique_lock lock(mu_);
                    released_cv_.wait(lock, [this] { return released_; });
                    // Go on at the same pace, not in a burst that catches up.
                    start = std::chrono::steady_clock::now() -
                            std::chrono::microseconds(1'000'000 * next / plan_.per_second);
                }
                // Due times are absolute from start, so a slow send does not push back the
                // datagrams after it.
                const auto due = start + std::chrono::microseconds(1'000'000 * next / plan_.per_second);
                std::this_thread::sleep_until(due);
                const auto& d = initials_[next];
                if (::sendto(fd, d.data(), d.size(), 0, reinterpret_cast<sockaddr*>(&to), sizeof to) > 0) ++sent_;
            }
            // Whatever the server answers finds nobody listening.
            ::close(fd);
        }
        done_ = true;
    });
}

// Releases first, so a thread held at hold_at can finish and the join cannot block forever.
Flood::~Flood() {
    release();
    wait();
}

void Flood::release() {
    {
        std::lock_guard lock(mu_);
        released_ = true;
    }
    released_cv_.notify_all();
}

void Flood::wait() {
    if (thread_.joinable()) thread_.join();
}

struct Player::State {
    net::runtime::Runtime runtime{2};
    quic::Endpoint endpoint;
    std::unique_ptr<ClientMessageStream> stream;
    std::atomic<bool> stop{false};
    std::mutex mu;
    std::optional<std::string> error;
};

namespace {

using Started = std::expected<ClientMessageStream::Started, std::string>;

asio::awaitable<Started> join(quic::Endpoint endpoint, asio::ip::udp::endpoint server) {
    auto config = quic::new_insecure(quic::TransportMode::Normal);
    if (!config) co_return std::unexpected(config.error());
    auto connection = co_await endpoint.connect(server, *config, "localhost");
    if (!connection) co_return std::unexpected("failed connecting: " + connection.error().text);
    wire::PlayRequest request;
    request.game_id = "default";
    auto started =
        co_await ClientMessageStream::try_new(*connection, wire::Security::Local, std::move(request));
    co_return started;
}

}  // namespace

Player::Player(asio::ip::udp::endpoint server, int host) : state_(std::make_shared<State>()) {
    const auto local = asio::ip::make_address_v4(fmt::format("127.0.0.{}", host));
    auto socket = net::socket::udp::create(state_->runtime.executor(), {local, 0});
    if (!socket) {
        join_error_ = "cannot bind the player's socket";
        return;
    }
    auto endpoint = quic::Endpoint::client(std::move(*socket));
    if (!endpoint) {
        join_error_ = endpoint.error();
        return;
    }
    state_->endpoint = *endpoint;
    auto joining = asio::co_spawn(state_->runtime.executor(), join(state_->endpoint, server), asio::use_future);
    // The join has no time limit of its own.
    if (joining.wait_for(std::chrono::seconds(60)) != std::future_status::ready) {
        join_error_ = "join did not finish within 60 s";
        // Closing the endpoint ends the pending connect, so the wait below returns.
        state_->endpoint.close(0, "");
        joining.wait();
        return;
    }
    auto started = joining.get();
    if (!started) {
        join_error_ = started.error();
        return;
    }
    state_->stream = std::move(started->stream);
    thread_ = std::thread([this, state = state_] {
        constexpr auto frame = std::chrono::microseconds(16'667);
        std::uint64_t step = 0;
        auto fail = [&](const wire::message_stream::MsError& e) {
            std::lock_guard lock(state->mu);
            state->error = e.to_string();
        };
        for (auto next = std::chrono::steady_clock::now(); !state->stop;) {
            world::player::PlayerUpdate update;
            // The direction advances 4 per frame through 4096 values, so it wraps every 1024
            // frames.
            update.dir = world::player::direction::Direction(static_cast<std::uint16_t>(step % 4096));
            update.input_state = world::player::input_state::InputState::from_parts(0, 1, false, false);
            (void)state->stream->send(message::Message(message::InputPair{update, 4}));
            step += 4;
            if (auto f = state->stream->flush(); !f) {
                fail(f.error());
                return;
            }
            for (;;) {
                auto got = state->stream->receive();
                if (!got) {
                    fail(got.error());
                    return;
                }
                if (!*got) break;
                ++received_;
            }
            // next advances by whole frames from the first one, so a late frame does not slow the
            // pace.
            next += frame;
            std::this_thread::sleep_until(next);
        }
    });
}

std::optional<std::string> Player::error() const {
    std::lock_guard lock(state_->mu);
    return state_->error;
}

void Player::stop() {
    // The thread is joined before the stream is closed, because it uses the stream without a lock.
    state_->stop = true;
    if (thread_.joinable()) thread_.join();
    if (state_->stream) {
        wire::message_stream::close(std::move(state_->stream));
    }
    // The connection's tasks end with the endpoint, before the runtime.
    if (state_->endpoint) {
        state_->endpoint.close(0, "");
        auto idle = asio::co_spawn(state_->runtime.executor(),
                                   net::quic::wait_idle_timeout(state_->endpoint, std::chrono::seconds(3)),
                                   asio::use_future);
        // Waits at most about 3 s for the endpoint's connections to wind down, then drops the
        // handle and sleeps 100 ms so that shut-down work runs before the runtime goes.
        idle.wait();
        state_->endpoint = quic::Endpoint();
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

Player::~Player() { stop(); }

std::optional<long> resident_kib(int pid) {
    std::ifstream in(fmt::format("/proc/{}/status", pid));
    for (std::string line; std::getline(in, line);) {
        // VmRSS is followed by spaces, the number and " kB"; stol skips the spaces and stops at
        // the unit. A missing file or line gives nullopt.
        if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
    }
    return std::nullopt;
}

}  // namespace skarvelons::test
