/*
 * Writes a handshake response to bytes and turns a received failure status into a client-side
 * FailureResponse with display text. serialise writes the magic and the status, then only the
 * fields that status carries, in the order the header's table gives. from_raw maps each failure
 * status to its Kind, and to_string builds the kind's message and appends the server's text.
 */
#include "wire/klev/init/response.hpp"

#include "wire/klev/init/request.hpp"
#include "wire/klev/vu30.hpp"

namespace skarvelons::wire::klev::init {

std::expected<std::vector<std::uint8_t>, Error> RawResponse::serialise() const {
    std::vector<std::uint8_t> out(RESPONSE_MAGIC.begin(), RESPONSE_MAGIC.end());
    vu30::extend_vu30(out, static_cast<std::uint32_t>(status));
    // The index comes before any limit, version or text, matching the field order of statuses 0,
    // 1, 4 and 7.
    if (has_index(status)) vu30::extend_vu30(out, index);
    // Success carries no text, so its response ends after the index.
    if (status == Status::Success) return out;
    // TooLong and UnsupportedVersion both write number here; every other status leaves number off
    // the wire.
    if (status == Status::TooLong) vu30::extend_vu30(out, number);
    if (status == Status::UnsupportedVersion) vu30::extend_vu30(out, number);
    // Every failure status ends with a text, even an empty one; a text beyond the Vu30 range fails
    // the whole response.
    if (auto r = vu30::extend_string(out, text); !r) return std::unexpected(r.error());
    return out;
}

FailureResponse FailureResponse::from_raw(const RawResponse& raw) {
    using K = Kind;
    K kind = K::Unknown;
    switch (raw.status) {
        case Status::Understood: kind = K::Understood; break;
        case Status::GenericError: kind = K::GenericError; break;
        case Status::ServerFailed: kind = K::ServerFailed; break;
        case Status::BadPayload: kind = K::BadPayload; break;
        case Status::TooLong: kind = K::TooLong; break;
        case Status::UnsupportedRequest: kind = K::UnsupportedRequest; break;
        case Status::UnsupportedVersion: kind = K::UnsupportedVersion; break;
        // Success is not a failure, so it stays Unknown and yields a default FailureResponse that
        // drops number and text.
        case Status::Success: break;
    }
    if (kind == K::Unknown) return FailureResponse{};
    return FailureResponse{kind, raw.number, raw.text};
}

std::string FailureResponse::to_string() const {
    std::string out;
    switch (kind) {
        case Kind::Understood: out = "understod request but failed"; break;
        case Kind::GenericError: out = "error"; break;
        case Kind::ServerFailed: out = "server failed processing request"; break;
        case Kind::BadPayload: out = "bad request payload"; break;
        case Kind::TooLong:
            out = "message was too long, server says it violated size limit of " + std::to_string(number);
            break;
        case Kind::UnsupportedRequest: out = "unsupported request"; break;
        case Kind::UnsupportedVersion:
            out = "unsupported version, server supports version " + std::to_string(number);
            // DEVELOPMENT_VERSION is 1 << 29 = 536870912, so version 536870913 gets the
            // development note and version 4 does not.
            if (number >= DEVELOPMENT_VERSION) out += " (which is a development version)";
            break;
        // Unknown returns at once, so any server text is never appended to it.
        case Kind::Unknown: return "unknown";
    }
    // An empty server text adds nothing: TooLong with limit 65536 and no text reads "message was
    // too long, server says it violated size limit of 65536".
    if (!text.empty()) {
        out += ": ";
        out += text;
    }
    return out;
}

}  // namespace skarvelons::wire::klev::init
