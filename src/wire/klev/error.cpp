/*
 * Turns transport failures and encoding faults into klev errors and renders any error as text.
 * from_connection maps each way a QUIC connection ends to Network or Disconnected. to_string puts
 * the kind's prefix before the carried text.
 */
#include "wire/klev/error.hpp"

namespace skarvelons::wire::klev {

Error Error::from_connection(const ConnectionError& e) {
    // Only an application close and a time-out count as Disconnected; protocol violations and
    // transport-level closes are network errors.
    switch (e.kind) {
        case ConnectionError::Kind::ProtocolViolation:
            return network("peer violated QUIC protocol: " + e.text);
        case ConnectionError::Kind::ConnectionClosed:
            return network("connection closed: " + e.text);
        case ConnectionError::Kind::ApplicationClosed:
            return disconnected("server closed, reason provided: " + e.text);
        case ConnectionError::Kind::TimedOut:
            return disconnected(std::string("connection timed out"));
        // Other leaves the switch and falls through to the shared fallback below, which also
        // catches a kind value outside the enum.
        case ConnectionError::Kind::Other:
            break;
    }
    return network("other QUIC error: " + e.text);
}

std::string Error::encoding_to_string(const skarvelons::utils::encoding::Error& e) {
    if (e.kind == skarvelons::utils::encoding::ErrorKind::ByteLimit) return "byte limit reached";
    return e.message;
}

std::string Error::to_string() const {
    // An absent text reads as empty, so only Disconnected has to tell the two apart:
    // disconnected() gives "disconnected", disconnected("x") gives "disconnected: x".
    const std::string& t = text_ ? *text_ : std::string();
    switch (kind_) {
        case Kind::Response: return "response: " + t;
        case Kind::InvalidData: return "invalid data: " + t;
        case Kind::Disconnected: return text_ ? "disconnected: " + t : std::string("disconnected");
        case Kind::Network: return "network error: " + t;
        case Kind::Serialisation: return "serialisation: " + t;
        case Kind::Deserialisation: return "deserialisation: " + t;
        // Other adds no prefix; its string is the carried text unchanged.
        case Kind::Other: return t;
    }
    return t;
}

}  // namespace skarvelons::wire::klev
