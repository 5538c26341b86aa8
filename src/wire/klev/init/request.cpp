/*
 * Builds the bytes of a handshake request with one subrequest and names requests for logs.
 * encode_request gets the kind's payload from encode_payload and wraps it with kind, version and
 * length Vu30s into a body. It then puts the magic and the body length in front of that body.
 * debug_string combines kind_name with the debug writer. All of them branch on the Request
 * variant, whose index is the kind number.
 */
#include "wire/klev/init/request.hpp"

#include "utils/debug/debug.hpp"
#include "wire/klev/vu30.hpp"

namespace skarvelons::wire::klev::init {

std::string_view kind_name(RequestKind kind) {
    switch (kind) {
        case RequestKind::Play: return "Play";
        case RequestKind::Info: return "Info";
        case RequestKind::Discover: return "Discover";
        case RequestKind::Publish: return "Publish";
    }
    // Reached only for a value outside the four kinds.
    return "?";
}

std::vector<std::uint8_t> encode_payload(const Request& request) {
    return std::visit(
        [](const auto& r) -> std::vector<std::uint8_t> {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::Play>) {
                return skarvelons::utils::encoding::encode(r.play);
            } else if constexpr (std::is_same_v<R, request::Publish>) {
                return skarvelons::utils::encoding::encode(r.publish);
            } else {
                // Info and Discover have no payload.
                return {};
            }
        },
        request);
}

std::expected<std::vector<std::uint8_t>, Error> encode_request(const Request& request) {
    // The variant has exactly four alternatives, so this number is always a valid index into
    // VERSIONS.
    const auto kind = static_cast<std::uint32_t>(kind_of(request));
    const std::vector<std::uint8_t> payload = encode_payload(request);
    // Checked before the narrowing cast below, so payload_len cannot wrap.
    if (payload.size() > vu30::MAX) return std::unexpected(Error::serialisation("vu30 too large"));

    std::vector<std::uint8_t> body;
    const auto payload_len = static_cast<std::uint32_t>(payload.size());
    body.reserve(vu30::encoded_len(kind) + vu30::encoded_len(VERSIONS[kind]) + vu30::encoded_len(payload_len) +
                 payload.size());
    vu30::extend_vu30(body, kind);
    vu30::extend_vu30(body, VERSIONS[kind]);
    vu30::extend_vu30(body, payload_len);
    body.insert(body.end(), payload.begin(), payload.end());
    // The three header Vu30s add bytes, so a payload just under the limit can still push the body
    // over it.
    if (body.size() > vu30::MAX) return std::unexpected(Error::serialisation("vu30 too large"));

    std::vector<std::uint8_t> out;
    // Reserves room for the magic, 4 bytes for the body-length Vu30, and the body.
    out.reserve(REQUEST_MAGIC.size() + 4 + body.size());
    out.insert(out.end(), REQUEST_MAGIC.begin(), REQUEST_MAGIC.end());
    // The cast is exact because the body was checked against vu30::MAX above.
    vu30::extend_vu30(out, static_cast<std::uint32_t>(body.size()));
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

std::string debug_string(const Request& request) {
    std::string out(kind_name(kind_of(request)));
    std::visit(
        [&](const auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, request::Play>) {
                out += '(';
                skarvelons::utils::debug::write(out, r.play);
                out += ')';
            } else if constexpr (std::is_same_v<R, request::Publish>) {
                out += '(';
                skarvelons::utils::debug::write(out, r.publish);
                out += ')';
            }
        },
        request);
    return out;
}

}  // namespace skarvelons::wire::klev::init
