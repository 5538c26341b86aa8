#pragma once
// A QUIC endpoint: one UDP socket shared by many connections, routed by
// connection id. A server endpoint accepts connections; any endpoint can
// start outgoing ones. All its work runs on one strand (`executor()`); the
// awaitable operations may be awaited from any executor, the plain functions
// are thread-safe.
//
// Lifetime: the endpoint lives while an `Endpoint` handle exists. Dropping the
// last handle closes every connection at once; close and wait_idle first for
// a graceful end.

#include "net/utils/namespace.hpp"
#include "net/utils/quic/connection.hpp"
#include "net/utils/quic/tls.hpp"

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

namespace skarvelons::net::utils::quic {

namespace detail {
struct EndpointImpl;
}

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
    // strand of its executor. Fails with "cannot create QUIC server endpoint: ".
    static std::expected<Endpoint, std::string> server(asio::ip::udp::socket socket,
                                                       std::shared_ptr<const ServerConfig> config);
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

}  // namespace skarvelons::net::utils::quic
