#pragma once
// The handshake response: the magic "Klev", a status (one byte as a Vu30)
// and the status's fields; texts are Vu30-length-prefixed UTF-8.
//
//   0 success                 index
//   1 understood but failed   index, text
//   2 error                   text
//   3 server failed           text
//   4 bad request payload     index, text
//   5 message too long        limit, text
//   6 unsupported request     text
//   7 unsupported version     index, version, text

#include <cstdint>
#include <expected>
#include <string>
#include <vector>

#include "wire/klev/error.hpp"

namespace skarvelons::wire::klev::init {

enum class Status : std::uint8_t {
    Success = 0,
    Understood = 1,
    GenericError = 2,
    ServerFailed = 3,
    BadPayload = 4,
    TooLong = 5,
    UnsupportedRequest = 6,
    UnsupportedVersion = 7,
};

// Whether a status carries the index of the answered subrequest.
constexpr bool has_index(Status s) {
    return s == Status::Success || s == Status::Understood || s == Status::BadPayload ||
           s == Status::UnsupportedVersion;
}

// A response as it goes on the wire. `number` is the limit of TooLong and
// the version of UnsupportedVersion.
struct RawResponse {
    Status status = Status::Success;
    std::uint32_t index = 0;
    std::uint32_t number = 0;
    std::string text;

    static RawResponse success(std::uint32_t index) { return {Status::Success, index, 0, {}}; }
    static RawResponse understood(std::uint32_t index, std::string text) {
        return {Status::Understood, index, 0, std::move(text)};
    }
    static RawResponse server_failed(std::string text) { return {Status::ServerFailed, 0, 0, std::move(text)}; }
    static RawResponse bad_payload(std::uint32_t index, std::string text) {
        return {Status::BadPayload, index, 0, std::move(text)};
    }
    static RawResponse too_long(std::uint32_t limit) { return {Status::TooLong, 0, limit, {}}; }
    static RawResponse unsupported_request() { return {Status::UnsupportedRequest, 0, 0, {}}; }
    static RawResponse unsupported_version(std::uint32_t index, std::uint32_t version) {
        return {Status::UnsupportedVersion, index, version, {}};
    }

    // "vu30 too large" for a text beyond the Vu30 range.
    std::expected<std::vector<std::uint8_t>, Error> serialise() const;

    friend bool operator==(const RawResponse&, const RawResponse&) = default;
};

// How a client reads a status other than success.
struct FailureResponse {
    enum class Kind : std::uint8_t {
        Understood,
        GenericError,
        ServerFailed,
        BadPayload,
        TooLong,
        UnsupportedRequest,
        UnsupportedVersion,
        Unknown,
    };
    Kind kind = Kind::Unknown;
    std::uint32_t number = 0;  // the limit or the version
    std::string text;

    // From a failure status; Unknown beyond 7.
    static FailureResponse from_raw(const RawResponse& raw);

    // The kind's text, then ": " and the server's text when it has one:
    // "understod request but failed: too many clients, limit is 8".
    std::string to_string() const;

    friend bool operator==(const FailureResponse&, const FailureResponse&) = default;
};

// Versions from here on are development versions.
inline constexpr std::uint32_t DEVELOPMENT_VERSION = 1u << 29;

}  // namespace skarvelons::wire::klev::init
