#pragma once
// Why a connection ended, and how stream and datagram operations fail.

#include <cstdint>
#include <optional>
#include <string>

namespace skarvelons::net::quic {

// QUIC's crypto-error range: 0x100 plus the TLS alert.
inline constexpr std::uint64_t crypto_error_base = 0x100;
// TLS alert 48, unknown CA. GnuTLS sends alert 42 when verification fails;
// the connection recognises the unknown-issuer case from the verification
// status and reports this code (0x130) for it.
inline constexpr std::uint64_t unknown_ca_error = crypto_error_base + 48;

struct CloseReason {
    enum class Kind : std::uint8_t {
        VersionMismatch,   // no common QUIC version
        TransportError,    // this side found a transport or TLS failure (the peer violated the protocol)
        ConnectionClosed,  // the peer closed at transport level (CONNECTION_CLOSE 0x1c)
        ApplicationClosed, // the peer's application closed (CONNECTION_CLOSE 0x1d)
        Reset,             // stateless reset from the peer
        TimedOut,          // idle time-out
        LocallyClosed,     // this side closed (Connection::close, endpoint close or drop)
        Refused,           // nothing listens at the peer's port (ICMP port unreachable during the handshake)
    };
    Kind kind = Kind::LocallyClosed;
    std::uint64_t code = 0;
    std::string reason;  // the peer's reason bytes, or our detail for TransportError

    bool is_unknown_ca() const { return kind == Kind::TransportError && code == unknown_ca_error; }
    // The transport's own text, for example "connection timed out",
    // "closed by peer: 0 (server shutting down)".
    std::string to_string() const;
    // For ApplicationClosed: the reason when there is one, else the code.
    std::string application_text() const;
    bool operator==(const CloseReason&) const = default;
};

// A failed operation on a stream half.
struct StreamError {
    enum class Kind : std::uint8_t {
        ConnectionLost,  // the connection ended; `connection` holds why
        Reset,           // read: the peer reset its send side (code)
        Stopped,         // write: the peer stopped reading (code)
        Finished,        // read_exact: the stream ended before enough bytes arrived
        Closed,          // the half was used after finish, or the stream is gone
    };
    Kind kind = Kind::Closed;
    std::uint64_t code = 0;
    // The connection's close reason, when the connection had ended at the
    // time the operation failed; empty when it was still open.
    std::optional<CloseReason> connection;
    std::string to_string() const;
};

enum class DatagramError : std::uint8_t {
    UnsupportedByPeer,  // the peer takes no datagrams
    TooLarge,           // larger than max_datagram_size() at the time of sending
    ConnectionLost,
};
std::string to_string(DatagramError e);

}  // namespace skarvelons::net::quic
