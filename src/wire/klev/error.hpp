#pragma once
// The protocol error of the klev layer: every failure of the handshake, the
// stream halves, the Vu30 framing and the message encoding.

#include <optional>
#include <string>

#include "utils/encoding/encoding.hpp"

namespace skarvelons::wire::klev {

// Why a QUIC connection ended, as the transport wrapper reports it.
struct ConnectionError {
    enum class Kind {
        ProtocolViolation,  // the peer violated the QUIC protocol
        ConnectionClosed,   // the peer closed at transport level
        ApplicationClosed,  // the peer's application closed, with a reason
        TimedOut,           // the idle time-out expired
        Other,              // version mismatch, reset, closed locally, ...
    };
    Kind kind = Kind::Other;
    std::string text;  // transport error, close frame, reason or the transport's text
};

class Error {
public:
    enum class Kind {
        Response,         // the peer answered with a failure status
        InvalidData,      // the peer broke the handshake format
        Disconnected,     // optional text
        Network,
        Serialisation,
        Deserialisation,
        Other,
    };

    // `failure_text` is the failure response's own display text.
    static Error response(std::string failure_text) { return {Kind::Response, std::move(failure_text)}; }
    static Error invalid_data(std::string text) { return {Kind::InvalidData, std::move(text)}; }
    static Error disconnected(std::optional<std::string> text = std::nullopt) {
        return {Kind::Disconnected, std::move(text)};
    }
    static Error network(std::string text) { return {Kind::Network, std::move(text)}; }
    static Error serialisation(std::string text) { return {Kind::Serialisation, std::move(text)}; }
    static Error deserialisation(std::string text) { return {Kind::Deserialisation, std::move(text)}; }
    static Error other(std::string text) { return {Kind::Other, std::move(text)}; }

    // A binary-encoding fault of a received item, as a deserialisation error.
    static Error from_encoding(const skarvelons::utils::encoding::Error& e) { return deserialisation(encoding_to_string(e)); }
    static Error from_connection(const ConnectionError& e);

    // The text of a binary-encoding fault: "byte limit reached" for the byte
    // limit, the fault's own message otherwise.
    static std::string encoding_to_string(const skarvelons::utils::encoding::Error& e);

    Kind kind() const { return kind_; }
    // The carried text (none only for a Disconnected without one).
    const std::optional<std::string>& text() const { return text_; }

    // "response: ...", "invalid data: ...", "disconnected" or
    // "disconnected: ...", "network error: ...", "serialisation: ...",
    // "deserialisation: ...", or the text alone.
    std::string to_string() const;

    friend bool operator==(const Error&, const Error&) = default;

private:
    Error(Kind k, std::optional<std::string> t) : kind_(k), text_(std::move(t)) {}
    Kind kind_;
    std::optional<std::string> text_;
};

}  // namespace skarvelons::wire::klev
