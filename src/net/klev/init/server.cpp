#include "net/klev/init/server.hpp"

#include <optional>

#include "net/klev/init/client.hpp"
#include "net/klev/vu30.hpp"

namespace skarvelons::net::klev::init {

namespace {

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
            if (!payload.empty()) return std::unexpected(std::string("expected empty subrequest payload"));
            if (kind == RequestKind::Info) return request::Info{};
            return request::Discover{};
    }
    return std::unexpected(std::string("unknown request kind"));
}

}  // namespace

std::variant<Chosen, RawResponse> examine_body(std::span<const std::uint8_t> body) {
    std::vector<Subrequest> subrequests;
    while (!body.empty()) {
        std::uint32_t fields[3];
        for (auto& f : fields) {
            auto v = vu30::read_from(body);
            if (!v) return RawResponse::server_failed("cannot read subrequest info");
            f = v->first.get();
            body = body.subspan(v->second);
        }
        if (fields[2] > body.size()) return RawResponse::server_failed("subrequest payload too long");
        subrequests.push_back({fields[0], fields[1], body.first(fields[2])});
        body = body.subspan(fields[2]);
    }
    if (subrequests.empty()) return RawResponse::server_failed("empty subrequest array");

    std::optional<std::pair<std::uint32_t, std::uint32_t>> version_mismatch;  // index, supported version
    for (std::size_t i = 0; i < subrequests.size(); ++i) {
        const Subrequest& s = subrequests[i];
        if (s.kind >= REQUEST_KIND_COUNT) continue;
        const std::uint32_t supported = VERSIONS[s.kind];
        if (s.version != supported) {
            if (!version_mismatch) version_mismatch.emplace(static_cast<std::uint32_t>(i), supported);
            continue;
        }
        auto decoded = decode_subrequest(static_cast<RequestKind>(s.kind), s.payload);
        if (!decoded) return RawResponse::bad_payload(static_cast<std::uint32_t>(i), std::move(decoded.error()));
        return Chosen{std::move(*decoded), static_cast<std::uint32_t>(i)};
    }
    if (version_mismatch) return RawResponse::unsupported_version(version_mismatch->first, version_mismatch->second);
    return RawResponse::unsupported_request();
}

asio::awaitable<std::expected<void, Error>> write_response(Writer& writer, RawResponse response, bool flush) {
    auto bytes = response.serialise();
    if (!bytes) co_return std::unexpected(bytes.error());
    if (auto r = co_await writer.write(*bytes); !r) co_return std::unexpected(r.error());
    if (flush) {
        if (auto r = co_await writer.flush(); !r) co_return std::unexpected(r.error());
    }
    co_return std::expected<void, Error>{};
}

asio::awaitable<std::expected<Chosen, Error>> server_receive(Reader& reader, Writer& writer) {
    std::array<std::uint8_t, 4> magic{};
    if (auto r = co_await reader.read_exact(magic); !r) co_return std::unexpected(r.error());
    if (magic != REQUEST_MAGIC) co_return std::unexpected(Error::invalid_data(invalid_magic_text(magic)));

    std::optional<RawResponse> failure;
    std::vector<std::uint8_t> body;
    auto len = co_await reader.read_vu30();
    if (!len) {
        failure = RawResponse::server_failed("failed reading request");
    } else if (len->get() > MAX_REQUEST_LEN) {
        // Answered before a byte of the body is read.
        failure = RawResponse::too_long(MAX_REQUEST_LEN);
    } else {
        body.resize(len->get());
        if (auto r = co_await reader.read_exact(body); !r) failure = RawResponse::server_failed("failed reading request");
    }

    if (!failure) {
        auto examined = examine_body(body);
        if (auto* chosen = std::get_if<Chosen>(&examined)) co_return std::move(*chosen);
        failure = std::move(std::get<RawResponse>(examined));
    }
    const std::string text = FailureResponse::from_raw(*failure).to_string();
    if (auto r = co_await write_response(writer, std::move(*failure)); !r) co_return std::unexpected(r.error());
    co_return std::unexpected(Error::response(text));
}

}  // namespace skarvelons::net::klev::init
