/*
 * Turns a host and port into a QUIC connection by racing one handshake per address the host
 * yields. `connect` either parses an IP literal or resolves the name with asio, then hands the
 * address list to `connect_any`. That builds one plan per address (config, server name, reported
 * Security), spawns an `attempt` coroutine per plan on a shared strand, and reads their outcomes
 * from a bounded channel in completion order. The first success emits every attempt's cancellation
 * signal; if none succeeds, the collected errors are joined into one message. `connect_to_addr`
 * and `connect_to_addr_secure` dial a single address with a fixed verification choice and no race.
 */
#include "net/quic/connect.hpp"

#include <asio/bind_cancellation_slot.hpp>
#include <asio/cancellation_signal.hpp>
#include <asio/co_spawn.hpp>
#include <asio/error.hpp>
#include <asio/ip/udp.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include <memory>
#include <optional>
#include <vector>

#include "log/log.hpp"
#include "net/runtime/channel.hpp"

namespace skarvelons::net::quic {

namespace {

std::string address_text(const asio::ip::udp::endpoint& a) {
    if (a.address().is_v6()) return fmt::format("[{}]:{}", a.address().to_string(), a.port());
    return fmt::format("{}:{}", a.address().to_string(), a.port());
}

// Message for a handshake rejected because of an unknown certificate authority; it points the user
// at an IP literal, because `connect` never verifies a host given as an IP literal.
std::string unknown_ca_text(const std::string& ip) {
    return "unknown certificate authority: if you still want to connect to the server, manually enter the IP "
           "address of `" +
           ip +
           "` to bypass the certificate check. WARNING: Doing this makes you vulnerable to active eavesdropping "
           "and impersonation attacks (similar to browsing the web without using HTTPS).";
}

// One attempt's outcome as carried over the channel: the address text it dialled, the connection
// or error text, and the Security it would be reported with.
struct Attempt {
    std::string ip;
    std::expected<Connection, std::string> result;
    Security security;
};

// Runs one handshake and turns every outcome into an Attempt rather than an exception. Its copy of
// the channel sender stays alive until the coroutine ends, which is what keeps the receiving loop
// in `connect_any` waiting for it.
asio::awaitable<void> attempt(Endpoint endpoint, asio::ip::udp::endpoint address,
                              std::shared_ptr<const ClientConfig> config, std::string server_name, Security security,
                              skarvelons::net::runtime::channel::Sender<Attempt> results) {
    const std::string ip = address.address().to_string();
    auto c = co_await endpoint.connect(address, std::move(config), std::move(server_name));
    // Starts out as an error with empty text; every branch below overwrites it.
    Attempt out{ip, std::unexpected(std::string()), security};
    if (c) {
        out.result = std::move(*c);
    } else if (c.error().reason && c.error().reason->is_unknown_ca()) {
        out.result = std::unexpected(unknown_ca_text(ip));
    } else {
        out.result = std::unexpected(c.error().text);
    }
    (void)results.try_send(std::move(out));
}

std::string resolution_failure(std::string_view host, const std::error_code& ec) {
    return fmt::format("failed DNS resolution of host \"{}\": {}", host, ec.message());
}

// Tries IPv4 first, then IPv6; any other text yields nullopt and is resolved as a name. Reusing
// `ec` works because each make_address call sets it afresh.
std::optional<asio::ip::address> ip_literal(const std::string& host) {
    std::error_code ec;
    auto v4 = asio::ip::make_address_v4(host, ec);
    if (!ec) return asio::ip::address(v4);
    auto v6 = asio::ip::make_address_v6(host, ec);
    if (!ec) return asio::ip::address(v6);
    return std::nullopt;
}

}  // namespace

// Loopback counts as Secure even without verification, a local-network address as Local, and a
// global one as Insecure; the trailing return covers values outside the enum.
Security unverified_security(wire::AddressClass c) {
    switch (c) {
        case wire::AddressClass::Loopback: return Security::Secure;
        case wire::AddressClass::LocalNetwork: return Security::Local;
        case wire::AddressClass::Global: return Security::Insecure;
    }
    return Security::Insecure;
}

std::string no_address_text(std::string_view host) {
    return fmt::format("failed connecting to \"{}\", no socket adresses were resolved for domain name", host);
}

// Zero attempts or no errors give the no-address text; a single error is quoted alone; several are
// listed with their IPs, e.g. two give "..., 2 socket addresses resolved and attempted for domain
// name, errors were: "x" from IP address `a`, "y" from IP address `b`".
std::string connect_failure_text(std::string_view host, std::size_t attempted,
                                 const std::vector<AttemptError>& errors) {
    if (attempted == 0 || errors.empty()) return no_address_text(host);
    if (errors.size() == 1) return fmt::format("failed connecting to \"{}\": {}", host, errors[0].error);
    std::string list;
    for (std::size_t i = 0; i < errors.size(); ++i) {
        if (i > 0) list += ", ";
        list += fmt::format("\"{}\" from IP address `{}`", errors[i].error, errors[i].ip);
    }
    return fmt::format("failed connecting to \"{}\", {} socket addresses resolved and attempted for domain name, "
                       "errors were: {}",
                       host, attempted, list);
}

// Builds the address list: one endpoint for a literal, every resolved endpoint for a name. The
// literal flag is passed on so `connect_any` skips verification for it.
asio::awaitable<std::expected<Connected, std::string>> connect(const Endpoint& endpoint, std::string host,
                                                               std::uint16_t port, TransportMode mode) {
    const auto literal = ip_literal(host);
    std::vector<asio::ip::udp::endpoint> addresses;
    if (literal) {
        addresses.emplace_back(*literal, port);
    } else if (host.empty()) {
        // The lookup gets the name as typed. Asio would hand an empty one on
        // as no name at all, which the system resolver answers with this
        // machine's own addresses; as a name it names no host.
        co_return std::unexpected(resolution_failure(host, asio::error::host_not_found));
    } else {
        // The resolver runs on the calling coroutine's executor; the port goes in as the service
        // string so every resolved entry already carries it.
        const auto executor = co_await asio::this_coro::executor;
        asio::ip::udp::resolver resolver(executor);
        std::error_code ec;
        auto found = co_await resolver.async_resolve(host, std::to_string(port),
                                                     asio::redirect_error(asio::use_awaitable, ec));
        // A lookup error returns before any handshake. A lookup that succeeds with no entries
        // continues with an empty list, which `connect_failure_text` reports as no address
        // resolved.
        if (ec) co_return std::unexpected(resolution_failure(host, ec));
        for (const auto& entry : found) addresses.push_back(entry.endpoint());
    }
    co_return co_await connect_any(endpoint, std::move(host), std::move(addresses), literal.has_value(), mode);
}

asio::awaitable<std::expected<Connected, std::string>> connect_any(const Endpoint& endpoint, std::string host,
                                                                   std::vector<asio::ip::udp::endpoint> addresses,
                                                                   bool literal, TransportMode mode) {
    // The unverified config is built up front, even if every address later turns out to need
    // verification; failing to build it aborts before any handshake.
    auto insecure = new_insecure(mode);
    if (!insecure) co_return std::unexpected(insecure.error());
    struct Plan {
        std::shared_ptr<const ClientConfig> config;
        std::string server_name;
        Security security;
    };
    std::vector<Plan> plans;
    plans.reserve(addresses.size());
    // Loading the system trust store takes tens of milliseconds: only a
    // connect with an address to verify pays for it.
    std::shared_ptr<const ClientConfig> verifying;
    net::address::LazyClassifier classifier;
    for (const auto& address : addresses) {
        const wire::AddressClass c = classifier.classify(address.address());
        // Only a resolved name with a global address is verified, against the host name as typed
        // and reported Secure; literals and loopback or local-network addresses use the unverified
        // config with server name "localhost".
        if (!literal && c == wire::AddressClass::Global) {
            // The verifying config is built at most once and shared by every plan that needs it.
            if (!verifying) {
                auto made = new_verifying(mode);
                if (!made) co_return std::unexpected(made.error());
                verifying = std::move(*made);
            }
            plans.push_back({verifying, host, Security::Secure});
        } else {
            plans.push_back({*insecure, "localhost", unverified_security(c)});
        }
    }

    // Sender and receiver of a channel holding up to 16 pending results.
    auto [results_tx, results_rx] = skarvelons::net::runtime::channel::bounded<Attempt>(16);
    auto executor = co_await asio::this_coro::executor;
    auto strand = asio::make_strand(executor);
    // Shared by each spawn's completion handler and by the posted canceller, so the signals stay
    // alive until the last of them is done.
    auto signals = std::make_shared<std::vector<asio::cancellation_signal>>(addresses.size());
    // Index i pairs each address with its plan, since plans were pushed in address order.
    for (std::size_t i = 0; i < addresses.size(); ++i) {
        // The signals outlive every attempt: a finished connect does not
        // wait for its losers, whose cancellation state lives in them.
        asio::co_spawn(strand,
                       attempt(endpoint, addresses[i], plans[i].config, plans[i].server_name, plans[i].security,
                               results_tx),
                       asio::bind_cancellation_slot((*signals)[i].slot(), [signals](std::exception_ptr) {}));
    }
    // Dropping this copy leaves only the attempts' senders, so once every attempt has ended the
    // channel closes, receive yields empty and the loop below stops.
    results_tx.reset();

    std::vector<AttemptError> errors;
    // Results arrive in completion order, not address order; failures are collected until one
    // succeeds or the channel closes.
    while (auto next = co_await results_rx.receive()) {
        if (next->result) {
            log::debug("skarvelons::net::utils::quic", "connecting to {}, security = {}", host,
                       to_string(next->security));
            // The other handshakes are abandoned; late results are dropped.
            asio::post(strand, [signals] {
                // Emitted on the strand the attempts run on, so cancellation is delivered in step
                // with the handshakes rather than from this coroutine's executor.
                for (auto& s : *signals) s.emit(asio::cancellation_type::all);
            });
            co_return Connected{std::move(*next->result), next->security};
        }
        errors.push_back({next->ip, std::move(next->result.error())});
    }
    // `attempted` is the number of addresses, not the number of errors received.
    co_return std::unexpected(connect_failure_text(host, addresses.size(), errors));
}

namespace {

// Wraps Endpoint::connect with user-facing texts: a Start error gets the "failed starting
// connection" prefix, any other error names the address it was dialling.
asio::awaitable<std::expected<Connection, std::string>> connect_with(const Endpoint& endpoint,
                                                                     asio::ip::udp::endpoint address,
                                                                     std::shared_ptr<const ClientConfig> config,
                                                                     std::string server_name) {
    auto c = co_await endpoint.connect(address, std::move(config), std::move(server_name));
    if (c) co_return std::move(*c);
    if (c.error().kind == ConnectError::Kind::Start) {
        co_return std::unexpected("failed starting connection: " + c.error().text);
    }
    co_return std::unexpected(fmt::format("failed connecting to {}: {}", address_text(address), c.error().text));
}

}  // namespace

asio::awaitable<std::expected<Connection, std::string>> connect_to_addr(
    const Endpoint& endpoint, asio::ip::udp::endpoint address, TransportMode mode,
    std::chrono::milliseconds handshake_timeout) {
    // The handshake timeout is part of the config, so it applies to this one connection.
    auto config = new_insecure(mode, handshake_timeout);
    if (!config) co_return std::unexpected(config.error());
    // Unverified, with server name "localhost" just like the unverified plans in `connect_any`.
    co_return co_await connect_with(endpoint, address, *config, "localhost");
}

asio::awaitable<std::expected<Connection, std::string>> connect_to_addr_secure(
    const Endpoint& endpoint, asio::ip::udp::endpoint address, std::string server_name, TransportMode mode,
    std::chrono::milliseconds handshake_timeout) {
    auto config = new_verifying(mode, handshake_timeout);
    if (!config) co_return std::unexpected(config.error());
    co_return co_await connect_with(endpoint, address, *config, std::move(server_name));
}

}  // namespace skarvelons::net::quic
