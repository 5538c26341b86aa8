/*
 * Runs the LAN discovery responder. `try_new` chooses a bind address from the game endpoint,
 * `try_new_at` binds a non-blocking UDP socket on a strand and builds the fixed answer, and
 * `loop_forever` spawns `serve` on that strand. `serve` waits for either a datagram or its
 * ProbeLog's summary deadline, checks each probe, asks a ProbeLimiter whether the source may be
 * answered, logs at info or debug level accordingly, and sends the answer. A watcher coroutine
 * waits on the stop Notify, sets a shared flag and cancels the socket's pending receive, which
 * ends the loop.
 */
#include "net/lan_discovery/server.hpp"

#include "log/log.hpp"
#include "net/lan_discovery/addresses.hpp"
#include "net/socket/udp.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/awaitable_operators.hpp>
#include <asio/post.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <optional>
#include <random>
#include <tuple>
#include <variant>

namespace skarvelons::net::lan_discovery::server {

namespace {

constexpr std::string_view target = "skarvelons::net::lan_discovery::server";
// Counted over the whole run: `failures` is never reset after a good receive.
constexpr int MAX_RECEIVE_FAILURES = 100;

ServerId random_id() {
    std::random_device rd;
    // The first draw is widened to 64 bits before the shift, so it fills the high half and the
    // second draw fills the low half.
    return (static_cast<std::uint64_t>(rd()) << 32) | rd();
}

std::string display(const asio::ip::udp::endpoint& from) {
    auto addr = from.address();
    // An IPv4 client seen through a dual-stack socket arrives as a v4-mapped IPv6 address; it is
    // shown as plain IPv4 so log lines read the same for either kind of socket.
    if (addr.is_v6() && addr.to_v6().is_v4_mapped()) {
        return fmt::format("{}:{}", asio::ip::make_address_v4(asio::ip::v4_mapped, addr.to_v6()).to_string(), from.port());
    }
    return addr.is_v6() ? fmt::format("[{}]:{}", addr.to_string(), from.port())
                        : fmt::format("{}:{}", addr.to_string(), from.port());
}

// Unlike `display`, this keeps the address exactly as received; it is used for rejected probes and
// failed sends.
std::string raw(const asio::ip::udp::endpoint& from) {
    const auto& addr = from.address();
    return addr.is_v6() ? fmt::format("[{}]:{}", addr.to_string(), from.port())
                        : fmt::format("{}:{}", addr.to_string(), from.port());
}

// Checks one received probe; true when it is to be answered.
bool accept_probe(std::span<const std::uint8_t> datagram, const asio::ip::udp::endpoint& from) {
    // Only `Accepted` returns true; every rejection is logged at debug level only, so malformed
    // floods never reach info.
    ProbeResult r = check_probe(datagram);
    switch (r.check) {
        case ProbeCheck::Accepted: return true;
        case ProbeCheck::BadMagic:
            log::debug(target, "magic number from {} doesn't match, got {}", raw(from), magic_list(datagram));
            return false;
        case ProbeCheck::NoVersion:
            log::debug(target, "failed reading protocol version from {}", raw(from));
            return false;
        case ProbeCheck::VersionZero:
            log::debug(target, "protocol version from {} not supported, got {}", raw(from), r.version);
            return false;
        case ProbeCheck::TrailingData:
            log::debug(target, "trailing data found in datagram from {}", raw(from));
            return false;
    }
    return false;
}

using ReceiveResult = std::tuple<asio::error_code, std::size_t>;

// The next datagram, or nothing when `until` comes first (the summary of a
// flood is then due).
asio::awaitable<std::optional<ReceiveResult>> receive(asio::ip::udp::socket& socket, asio::mutable_buffer buffer,
                                                      asio::ip::udp::endpoint& from, asio::steady_timer& timer,
                                                      std::optional<ProbeLog::Clock::time_point> until) {
    using namespace asio::experimental::awaitable_operators;
    auto datagram = socket.async_receive_from(buffer, from, asio::experimental::as_tuple(asio::use_awaitable));
    // With no summary owed the timer is left alone and only the receive is awaited.
    if (!until) {
        ReceiveResult got = co_await std::move(datagram);
        co_return got;
    }
    timer.expires_at(*until);
    auto due = timer.async_wait(asio::experimental::as_tuple(asio::use_awaitable));
    // The `||` operator waits for whichever completes first and cancels the other; index 0 of the
    // result is the datagram, index 1 the timer.
    auto either = std::move(datagram) || std::move(due);
    auto woken = co_await std::move(either);
    // The timer won and the receive was cancelled; the caller loops round and takes the summary.
    if (woken.index() == 1) co_return std::nullopt;
    co_return std::get<0>(woken);
}

asio::awaitable<void> serve(std::shared_ptr<asio::ip::udp::socket> socket, Answer answer, ProbeLimits limits,
                            ProbeLogLimits log_limits,
                            std::shared_ptr<::skarvelons::net::runtime::notify::Notify> stop, ::skarvelons::net::runtime::notify::Notify::Ticket ticket) {
    // The watcher closes the wait on the socket when stop comes; both run on
    // the socket's strand.
    auto executor = co_await asio::this_coro::executor;
    // Shared with the watcher; both run on the socket's strand, so a plain bool is read and
    // written without races.
    auto stopped = std::make_shared<bool>(false);
    asio::cancellation_signal end_watch;
    asio::co_spawn(
        executor,
        [](std::shared_ptr<::skarvelons::net::runtime::notify::Notify> stop, ::skarvelons::net::runtime::notify::Notify::Ticket ticket,
           std::shared_ptr<asio::ip::udp::socket> socket, std::shared_ptr<bool> stopped) -> asio::awaitable<void> {
            co_await stop->wait(ticket);
            *stopped = true;
            asio::error_code ignored;
            // Cancelling makes the pending receive complete with an abort error, which the loop
            // recognises through `stopped` rather than as a failure.
            socket->cancel(ignored);
        }(stop, ticket, socket, stopped),
        asio::bind_cancellation_slot(end_watch.slot(), [](std::exception_ptr) {}));

    std::array<std::uint8_t, PROBE_BUFFER_LEN> buffer{};
    asio::ip::udp::endpoint from;
    int failures = 0;
    ProbeLimiter limiter(limits);
    ProbeLog probe_log(log_limits);
    asio::steady_timer summary_timer(executor);
    const auto summarise = [&probe_log](bool end) {
        if (auto summary = probe_log.take_summary(ProbeLog::Clock::now(), end)) log::info(target, "{}", *summary);
    };
    while (!*stopped) {
        const auto due = probe_log.summary_due();
        auto next = receive(*socket, asio::buffer(buffer), from, summary_timer, due);
        std::optional<ReceiveResult> received = co_await std::move(next);
        // Checked before the result is used, so the receive aborted by the watcher is not counted
        // or logged as a failure.
        if (*stopped) break;
        // Taken after every wake-up and not only on a timeout; `take_summary` decides itself
        // whether anything is owed, so an interval that ends while datagrams keep arriving is
        // still summed up.
        summarise(false);
        if (!received) continue;
        auto [ec, n] = *received;
        if (ec) {
            log::warn(target, "failed receiving from socket: {}", ec.message());
            // The 101st failure stops the loop; the final summary is still taken after it.
            if (++failures > MAX_RECEIVE_FAILURES) {
                log::warn(target, "failed receiving from socket too many times, stopping LAN discovery server");
                break;
            }
            continue;
        }
        // Invalid probes reach neither the limiter nor the log's counters.
        if (!accept_probe(std::span(buffer.data(), n), from)) continue;
        // An info line for each source and burst of probes, while the log
        // lets it; the rest at debug level.
        const auto now = ProbeLimiter::Clock::now();
        switch (limiter.check(from.address(), now)) {
            case ProbeLimiter::Verdict::AnswerFirst:
                if (probe_log.note(ProbeLog::Event::AnsweredFirst, now)) {
                    log::info(target, "Received LAN discovery message from {}", display(from));
                } else {
                    log::debug(target, "Received LAN discovery message from {}", display(from));
                }
                break;
            case ProbeLimiter::Verdict::Answer:
                probe_log.note(ProbeLog::Event::Answered, now);
                log::debug(target, "Received LAN discovery message from {}", display(from));
                break;
            case ProbeLimiter::Verdict::DropFirst:
                probe_log.note(ProbeLog::Event::Dropped, now);
                log::debug(target, "rate limited LAN discovery messages from {}", display(from));
                // `continue` skips the send: a dropped probe gets no answer.
                continue;
            // Later drops of a run are only counted, not logged at all.
            case ProbeLimiter::Verdict::Drop: probe_log.note(ProbeLog::Event::Dropped, now); continue;
        }
        asio::error_code send_ec;
        // The socket was made non-blocking in `try_new_at`, so this send never stalls the strand;
        // a send that would block fails and is logged like any other failed send.
        socket->send_to(asio::buffer(answer), from, 0, send_ec);
        if (send_ec) {
            // A full neighbour table fails every send: past the first few a
            // second these warnings are summed up too.
            const auto level = probe_log.note(ProbeLog::Event::SendFailed, ProbeLimiter::Clock::now()) ? log::Level::Warn
                                                                                                        : log::Level::Debug;
            log::log(level, target, "failed sending LAN discovery response to {}: {}", raw(from), send_ec.message());
        }
    }
    // With `end` set the interval still running is summed up too, so counts kept back are not lost
    // when the responder stops.
    summarise(true);
    // Ends the watcher if it is still waiting, for example after the loop stopped on receive
    // failures.
    end_watch.emit(asio::cancellation_type::terminal);
}

}  // namespace

LanDiscoveryServer::LanDiscoveryServer(std::shared_ptr<asio::ip::udp::socket> socket, ServerId id,
                                       std::uint16_t game_port, ProbeLimits limits, ProbeLogLimits log_limits)
    : socket_(std::move(socket)), id_(id), answer_(answer(id, game_port)), limits_(limits), log_limits_(log_limits) {}

std::expected<LanDiscoveryServer, std::string> LanDiscoveryServer::try_new(const asio::any_io_executor& executor,
                                                                           const asio::ip::udp::endpoint& game_addr,
                                                                           ProbeLimits limits) {
    // The interface list is read only for a specific IPv4 game address; for IPv6 or an unspecified
    // address an empty list is passed.
    auto bind_addr = responder_address(game_addr.address(), game_addr.address().is_v4() && !game_addr.address().is_unspecified()
                                                                ? net::address::read_interfaces()
                                                                : std::vector<net::address::InterfaceAddress>{});
    if (!bind_addr) return std::unexpected(bind_addr.error());
    return try_new_at(executor, *bind_addr, game_addr.port(), limits);
}

std::expected<LanDiscoveryServer, std::string> LanDiscoveryServer::try_new_at(const asio::any_io_executor& executor,
                                                                              const asio::ip::udp::endpoint& bind_addr,
                                                                              std::uint16_t game_port,
                                                                              ProbeLimits limits,
                                                                              ProbeLogLimits log_limits) {
    // The socket lives on a strand so the stop watcher and the loop never
    // touch it at the same time.
    auto socket = net::socket::udp::create(asio::make_strand(executor), bind_addr);
    std::error_code ec;
    // Non-blocking is set so `send_to` in the serve loop cannot block the strand.
    if (socket) socket->non_blocking(true, ec);
    if (!socket || ec) {
        // The message takes its error from whichever step failed: the create error when there is
        // no socket, otherwise the error from setting non-blocking mode.
        return std::unexpected(fmt::format("cannot bind to port {}: {}", bind_addr.port(),
                                           (socket ? ec : socket.error()).message()));
    }
    // Shared ownership lets the serve loop and the stop watcher each hold the socket after this
    // object is gone.
    return LanDiscoveryServer(std::make_shared<asio::ip::udp::socket>(std::move(*socket)), random_id(), game_port,
                              limits, log_limits);
}

asio::ip::udp::endpoint LanDiscoveryServer::local_endpoint() const {
    asio::error_code ec;
    // A failed query is swallowed and yields a default-constructed endpoint.
    return socket_->local_endpoint(ec);
}

asio::awaitable<void> LanDiscoveryServer::loop_forever(LanDiscoveryServer self,
                                                       std::shared_ptr<::skarvelons::net::runtime::notify::Notify> stop) {
    // Not a coroutine itself: the ticket is taken at the call, so a stop that
    // comes before the loop first runs is not lost.
    auto ticket = stop->ticket();
    // `serve` takes its arguments by value, so the spawned coroutine keeps its own copies and does
    // not rely on `self` living on.
    return asio::co_spawn(self.socket_->get_executor(), serve(self.socket_, self.answer_, self.limits_, self.log_limits_, std::move(stop), ticket),
                          asio::use_awaitable);
}

}  // namespace skarvelons::net::lan_discovery::server
