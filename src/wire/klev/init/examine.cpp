/*
 * Parses a handshake request body into subrequests and picks the one to serve. A first pass splits
 * the body into kind, version and payload entries and fails with ServerFailed on broken framing. A
 * second pass walks the entries in order, skips unknown kinds, remembers the first version
 * mismatch and decodes the first entry whose kind and version both match. Only that entry is
 * decoded: a payload fault in it ends the search with BadPayload instead of falling back to later
 * entries.
 */
#include "wire/klev/init/examine.hpp"

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "wire/klev/vu30.hpp"

namespace skarvelons::wire::klev::init {

namespace {

// payload points into the examined body, so a Subrequest is valid only as long as that body is.
struct Subrequest {
    std::uint32_t kind;
    std::uint32_t version;
    std::span<const std::uint8_t> payload;
};

// Decodes a known kind of the right version: the request, or the fault text.
std::expected<Request, std::string> decode_subrequest(RequestKind kind, std::span<const std::uint8_t> payload) {
    switch (kind) {
        case RequestKind::Play: {
            auto v = skarvelons::utils::encoding::decode<PlayRequest>(payload, MAX_REQUEST_LEN);
            if (!v) return std::unexpected(Error::encoding_to_string(v.error()));
            return request::Play{std::move(*v)};
        }
        case RequestKind::Publish: {
            auto v = skarvelons::utils::encoding::decode<PublishRequest>(payload, MAX_REQUEST_LEN);
            if (!v) return std::unexpected(Error::encoding_to_string(v.error()));
            return request::Publish{std::move(*v)};
        }
        case RequestKind::Info:
        case RequestKind::Discover:
            // Info and Discover carry nothing, so any payload byte makes the subrequest a bad
            // payload.
            if (!payload.empty()) return std::unexpected(std::string("expected empty subrequest payload"));
            if (kind == RequestKind::Info) return request::Info{};
            return request::Discover{};
    }
    // Reached only for a kind value outside the enum; examine_body filters such kinds against
    // REQUEST_KIND_COUNT before calling.
    return std::unexpected(std::string("unknown request kind"));
}

}  // namespace

std::variant<Chosen, RawResponse> examine_body(std::span<const std::uint8_t> body) {
    std::vector<Subrequest> subrequests;
    while (!body.empty()) {
        // Kind, version and payload length, read in that order, each as a Vu30.
        std::uint32_t fields[3];
        for (auto& f : fields) {
            auto v = vu30::read_from(body);
            if (!v) return RawResponse::server_failed("cannot read subrequest info");
            f = v->first.get();
            body = body.subspan(v->second);
        }
        // A declared length beyond the remaining bytes fails the whole body; for example, a length
        // of 10 with 6 bytes left.
        if (fields[2] > body.size()) return RawResponse::server_failed("subrequest payload too long");
        subrequests.push_back({fields[0], fields[1], body.first(fields[2])});
        body = body.subspan(fields[2]);
    }
    // A zero-length body yields no subrequests and ends here.
    if (subrequests.empty()) return RawResponse::server_failed("empty subrequest array");

    std::optional<std::pair<std::uint32_t, std::uint32_t>> version_mismatch;  // index, supported version
    for (std::size_t i = 0; i < subrequests.size(); ++i) {
        const Subrequest& s = subrequests[i];
        // Unknown kinds are passed over silently; they lead to the unsupported-request answer only
        // when nothing else fits.
        if (s.kind >= REQUEST_KIND_COUNT) continue;
        const std::uint32_t supported = VERSIONS[s.kind];
        if (s.version != supported) {
            // Only the first mismatch is kept: for Play version 3 at index 0 and Play version 2 at
            // index 1, the answer is unsupported version with index 0 and version 4.
            if (!version_mismatch) version_mismatch.emplace(static_cast<std::uint32_t>(i), supported);
            continue;
        }
        auto decoded = decode_subrequest(static_cast<RequestKind>(s.kind), s.payload);
        if (!decoded) return RawResponse::bad_payload(static_cast<std::uint32_t>(i), std::move(decoded.error()));
        // The index is the entry's position in the client's list, so the response can name which
        // subrequest was answered.
        return Chosen{std::move(*decoded), static_cast<std::uint32_t>(i)};
    }
    // A version mismatch outranks unknown kinds: one unknown kind plus one Play version 3 reports
    // the version mismatch.
    if (version_mismatch) return RawResponse::unsupported_version(version_mismatch->first, version_mismatch->second);
    return RawResponse::unsupported_request();
}

}  // namespace skarvelons::wire::klev::init
