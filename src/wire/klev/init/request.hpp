#pragma once
// The handshake request: the magic "klEv", the body length as a Vu30, then
// one or more subrequests (kind, version, payload length, payload), each a
// kind of request the client would accept, in its order of preference.

#include <array>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <variant>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "utils/fields.hpp"
#include "wire/hostname/hostname.hpp"
#include "wire/klev/error.hpp"
#include "wire/klev/init/play_request.hpp"

namespace skarvelons::wire::klev::init {

inline constexpr std::array<std::uint8_t, 4> REQUEST_MAGIC{'k', 'l', 'E', 'v'};
inline constexpr std::array<std::uint8_t, 4> RESPONSE_MAGIC{'K', 'l', 'e', 'v'};
// The largest request body a server reads.
inline constexpr std::uint32_t MAX_REQUEST_LEN = 65536;
// The largest text a client reads from a response.
inline constexpr std::uint32_t MAX_RESPONSE_TEXT_LEN = 65536;

enum class RequestKind : std::uint32_t { Play = 0, Info = 1, Discover = 2, Publish = 3 };
inline constexpr std::size_t REQUEST_KIND_COUNT = 4;
// The payload version of each kind, by kind.
inline constexpr std::array<std::uint32_t, REQUEST_KIND_COUNT> VERSIONS{4, 0, 0, 0};

// The secret a publishing server draws and expects back: 32 bytes, written
// without a length, never printed.
struct Key {
    std::array<std::uint8_t, 32> bytes{};
    friend bool operator==(const Key&, const Key&) = default;
};
inline void bin_encode(skarvelons::utils::encoding::Writer& w, const Key& k) { w.raw(k.bytes.data(), k.bytes.size()); }
inline bool bin_decode(skarvelons::utils::encoding::Reader& r, Key& k) { return skarvelons::utils::encoding::read(r, k.bytes); }
inline void debug_fmt(std::string& out, const Key&) { out += "Key"; }

namespace publish {

struct Init {
    std::uint16_t return_port = 0;
    std::optional<wire::hostname::Hostname> host;
    Key key;
    friend bool operator==(const Init&, const Init&) = default;
    static constexpr std::string_view variant_name = "Init";
    static constexpr auto fields = std::tuple{
        skarvelons::utils::fields::required("return_port", &Init::return_port),
        skarvelons::utils::fields::required("host", &Init::host),
        skarvelons::utils::fields::required("key", &Init::key),
    };
};

struct Subscribe {
    Key key;
    friend bool operator==(const Subscribe&, const Subscribe&) = default;
    static constexpr std::string_view variant_name = "Subscribe";
    static constexpr auto fields = std::tuple{skarvelons::utils::fields::required("key", &Subscribe::key)};
};

}  // namespace publish

using PublishRequest = std::variant<publish::Init, publish::Subscribe>;

namespace request {
struct Play {
    PlayRequest play;
    friend bool operator==(const Play&, const Play&) = default;
};
struct Info {
    friend bool operator==(const Info&, const Info&) = default;
};
struct Discover {
    friend bool operator==(const Discover&, const Discover&) = default;
};
struct Publish {
    PublishRequest publish;
    friend bool operator==(const Publish&, const Publish&) = default;
};
}  // namespace request

// By kind: the variant index is the kind's number.
using Request = std::variant<request::Play, request::Info, request::Discover, request::Publish>;

inline RequestKind kind_of(const Request& r) { return static_cast<RequestKind>(r.index()); }
std::string_view kind_name(RequestKind kind);

// The kind's payload in the binary value encoding (empty for Info and
// Discover).
std::vector<std::uint8_t> encode_payload(const Request& request);

// The whole request with its one subrequest; "vu30 too large" when the body
// does not fit a Vu30.
std::expected<std::vector<std::uint8_t>, Error> encode_request(const Request& request);

// For logs: "Info", "Play(PlayRequest { game_id: ... })",
// "Publish(Init { return_port: 4080, host: None, key: Key })".
std::string debug_string(const Request& request);

}  // namespace skarvelons::wire::klev::init

template <>
struct skarvelons::utils::fields::VariantDescription<skarvelons::wire::klev::init::PublishRequest> {
    static constexpr std::string_view type_name = "PublishRequest";
};
