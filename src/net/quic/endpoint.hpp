#pragma once
// A QUIC endpoint: one UDP socket shared by many connections, routed by
// connection id. A server endpoint accepts connections; any endpoint can
// start outgoing ones. All its work runs on one strand (`executor()`); the
// awaitable operations may be awaited from any executor, the plain functions
// are thread-safe.
//
// That strand runs on a thread of its own, which every endpoint made on the
// same execution context shares (started with the first endpoint, stopped and
// joined when that context shuts down): an endpoint's work, and the tasks
// spawned on its executor, never hop between the context's threads. While an
// endpoint is open it counts as work of the context it was made on.
//
// Lifetime: the endpoint lives while an `Endpoint` handle exists. Dropping the
// last handle closes every connection at once; close and wait_idle first for
// a graceful end.

#include "net/quic/connection.hpp"
#include "net/quic/tls.hpp"

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include <chrono>
#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace skarvelons::net::quic {

namespace detail {
struct EndpointImpl;
}

// What a server endpoint takes on before a handshake has proven anything
// about the peer. Each half-open connection holds a TLS session and the
// library's state (about 10 KB), so an unchecked stream of Initial packets
// from forged addresses would grow the process without bound and starve
// the players already connected. Address blocks are those of the server's
// rate limits: an IPv4 address, or the /48 of an IPv6 address. Also how a
// busy server gathers its incoming datagrams.
struct AcceptLimits {
    // Handshakes in progress, in total, above which a new peer must first
    // prove its address by echoing a Retry token. Legitimate handshakes end
    // within a few round trips, so a busy server rarely has more than a few
    // dozen at once; forged Initials never answer the Retry.
    static constexpr std::size_t RETRY_THRESHOLD = 64;
    // Handshakes in progress in total; an Initial beyond is dropped (the
    // client sends it again).
    static constexpr std::size_t MAX_HALF_OPEN = 512;
    // Handshakes in progress from one address block: a household or LAN
    // party behind one address joins a few players at a time.
    static constexpr std::size_t MAX_HALF_OPEN_PER_BLOCK = 16;
    // Connections of any state from one address block; more are refused.
    static constexpr std::size_t MAX_CONNECTIONS_PER_BLOCK = 64;
    // Connections from one address block whose peer has not made its
    // request yet (Connection::mark_requested), handshakes included; more
    // are refused. An honest client makes its request one round trip after
    // its handshake, so even a household joining all at once has a few
    // such connections at a time; a peer that holds them idle holds the
    // cheapest connections there are, and this keeps it to a quarter of
    // its block's share.
    static constexpr std::size_t MAX_REQUESTLESS_PER_BLOCK = 16;
    // Connections of any state in total. An idle one holds its TLS session,
    // the library's state and buffers, some tens of KB: peers from many
    // address blocks, each under its block's cap, would otherwise grow the
    // process without bound. A few games of 64 players and the requests of
    // those looking for a game fit many times over.
    //
    // At the cap a new connection replaces one not taken on yet
    // (Connection::mark_in_use): those cost little to make again, and peers
    // holding them would otherwise keep newcomers out. Only one past its
    // `fresh_grace`, so that a newcomer has time to make its request, and
    // only one of a block that holds at least two more connections not
    // taken on than the newcomer's block (or any, when the newcomer's block
    // holds none): a block cannot push out one that holds fewer, so peers
    // cycling their connections from a few blocks stop replacing each
    // other once their blocks hold even shares, and a newcomer from
    // elsewhere still finds room. Of those, one of the block holding most,
    // without a request rather than with, the oldest. With none, the new
    // connection is refused.
    static constexpr std::size_t MAX_CONNECTIONS = 1024;
    // How long a new connection cannot be replaced at the cap, unless the
    // application has let go of it and it only waits for its answer to be
    // taken in (Info and Discover answers its peer does not read). Its peer
    // makes its request about one round trip after its first Initial
    // (players' round trips are well under half a second); a peer that
    // wanted to keep every connection this fresh, and so none replaceable,
    // would have to make MAX_CONNECTIONS handshakes every second.
    static constexpr std::chrono::milliseconds FRESH_GRACE{1000};
    // New connections made per batch of received datagrams; past it an
    // unproven peer gets a Retry, which costs no state, so a flood cannot
    // hold the strand that serves the connected players.
    static constexpr std::size_t NEW_CONNECTIONS_PER_BATCH = 16;
    // Handshakes with unproven peers started per second (and at most this
    // many at once); past it every new peer gets a Retry first. Each costs
    // a signature and a key exchange, which a flood from sources that
    // vanish at once (ending their handshakes early) would demand without
    // end under the cap on handshakes in progress alone.
    static constexpr std::size_t UNPROVEN_PER_SECOND = 64;
    // A handshake not complete by then is dropped.
    static constexpr std::chrono::milliseconds HANDSHAKE_TIMEOUT{5000};
    // How long a Retry token stays valid.
    static constexpr std::chrono::milliseconds RETRY_TOKEN_LIFETIME{10000};

    // With this many connections, a server whose read of its socket found
    // datagrams reads it again every `GATHER_FOR` for as long as they keep
    // coming, instead of being woken by each one: a crowd of peers each
    // sending a packet per frame then costs one wake-up per handful of
    // datagrams. That adds at most `GATHER_FOR` to a datagram's delay, half
    // of a game's 4 ms step; the game answers every 10 ms. A full batch is
    // read on at once.
    static constexpr std::size_t GATHER_FROM_CONNECTIONS = 16;
    static constexpr std::chrono::microseconds GATHER_FOR{2000};

    std::size_t retry_threshold = RETRY_THRESHOLD;
    std::size_t max_half_open = MAX_HALF_OPEN;
    std::size_t max_half_open_per_block = MAX_HALF_OPEN_PER_BLOCK;
    std::size_t max_connections_per_block = MAX_CONNECTIONS_PER_BLOCK;
    std::size_t max_requestless_per_block = MAX_REQUESTLESS_PER_BLOCK;
    std::size_t max_connections = MAX_CONNECTIONS;
    std::chrono::milliseconds fresh_grace = FRESH_GRACE;
    std::size_t new_connections_per_batch = NEW_CONNECTIONS_PER_BATCH;
    std::size_t unproven_per_second = UNPROVEN_PER_SECOND;
    std::chrono::milliseconds handshake_timeout = HANDSHAKE_TIMEOUT;
    std::size_t gather_from_connections = GATHER_FROM_CONNECTIONS;
    std::chrono::microseconds gather_for = GATHER_FOR;
};

// The reason a server endpoint closes an Initial with when the peer's
// address block already holds its share of connections.
inline constexpr std::string_view TOO_MANY_CONNECTIONS = "too many connections from this address";
// The reason when the server holds its total of connections (also that of
// a connection replaced by a newer one at that cap).
inline constexpr std::string_view TOO_MANY_CONNECTIONS_IN_TOTAL = "too many connections to this server";

// Why an outgoing connection did not come up.
struct ConnectError {
    enum class Kind : std::uint8_t {
        Start,      // the transport refused to start it (bad address, closed endpoint, ...)
        Handshake,  // the handshake failed; `reason` says why
        Aborted,    // the waiting coroutine was cancelled
    };
    Kind kind = Kind::Start;
    std::string text;
    std::optional<CloseReason> reason;
};

class Endpoint {
public:
    Endpoint() = default;

    // A server endpoint on a bound socket. The socket is moved onto a new
    // strand on the endpoint thread of its executor's context. Fails with "cannot create QUIC server endpoint: ".
    static std::expected<Endpoint, std::string> server(asio::ip::udp::socket socket,
                                                       std::shared_ptr<const ServerConfig> config,
                                                       AcceptLimits limits = {});
    // An endpoint for outgoing connections only.
    static std::expected<Endpoint, std::string> client(asio::ip::udp::socket socket);

    explicit operator bool() const { return handle_ != nullptr; }
    asio::any_io_executor executor() const;
    asio::ip::udp::endpoint local_address() const;

    // Replaces the server configuration for connections accepted from now on
    // (thread-safe); open connections keep theirs.
    void set_server_config(std::shared_ptr<const ServerConfig> config) const;

    // The next incoming connection whose handshake has completed; empty once
    // the endpoint is closed.
    asio::awaitable<std::optional<Connection>> accept() const;

    // Starts a connection to `remote` with the given configuration and TLS
    // server name, and waits for its handshake. Cancelling the waiting
    // coroutine abandons the handshake.
    asio::awaitable<std::expected<Connection, ConnectError>> connect(asio::ip::udp::endpoint remote,
                                                                     std::shared_ptr<const ClientConfig> config,
                                                                     std::string server_name) const;

    // Closes every connection with an application code and reason and
    // accepts no more; new connection attempts get an immediate (stateless)
    // close. Thread-safe; a second call changes nothing.
    void close(std::uint64_t code, std::string_view reason) const;
    bool is_closed() const;
    // Connections not yet fully gone (closing ones count until they end).
    std::size_t connection_count() const;
    // Server connections whose handshake is still in progress.
    std::size_t half_open_count() const;
    // Waits until no connection is left, at most `bound`; true when idle.
    asio::awaitable<bool> wait_idle(std::chrono::milliseconds bound) const;

private:
    struct Handle;
    std::shared_ptr<Handle> handle_;
    detail::EndpointImpl& impl() const;
};

// A client endpoint on [::]:0, dual-stack where the platform allows it.
// Fails with "cannot create QUIC endpoint: {error}".
std::expected<Endpoint, std::string> client_endpoint(const asio::any_io_executor& executor);

}  // namespace skarvelons::net::quic
