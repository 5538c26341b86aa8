#pragma once
// Vu30: the protocol's own 1-to-4-byte unsigned integer, framing the
// handshake and every message on a stream. The top two bits of the first
// byte give the length; the value is stored as an offset from the first
// value of its length class, so every value has exactly one encoding.
//
//   0 .. 63                    1 byte
//   64 .. 16447                2 bytes
//   16448 .. 4210751           3 bytes
//   4210752 .. 1077952575      4 bytes
//
// Inside the binary value encoding a Vu30 is an ordinary u32 varint.

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "utils/encoding/encoding.hpp"
#include "wire/klev/error.hpp"

namespace skarvelons::wire::klev::vu30 {

inline constexpr std::uint32_t MAX = 1077952575;
inline constexpr std::uint32_t CLASS_START[4] = {0, 64, 16448, 4210752};

class Vu30 {
public:
    constexpr Vu30() = default;
    static constexpr std::optional<Vu30> try_from(std::uint64_t v) {
        if (v > MAX) return std::nullopt;
        return Vu30(static_cast<std::uint32_t>(v));
    }
    constexpr std::uint32_t get() const { return value_; }

    // The plain decimal number; the debug text is "Vu30(n)".
    std::string to_string() const;

    friend constexpr auto operator<=>(const Vu30&, const Vu30&) = default;

private:
    constexpr explicit Vu30(std::uint32_t v) : value_(v) {}
    std::uint32_t value_ = 0;
};

// Number of bytes (1 to 4) of the encoding of a value in range.
constexpr std::size_t encoded_len(std::uint32_t v) {
    return v < 64 ? 1 : v < 16448 ? 2 : v < 4210752 ? 3 : 4;
}

// Bytes that follow a first byte (0 to 3).
constexpr std::size_t following_len(std::uint8_t first) { return first >> 6; }

// ExtendVu30: appends a value that the caller knows to be at most MAX.
void extend_vu30(std::vector<std::uint8_t>& out, std::uint32_t v);
// The same into `out` (room for 4 bytes); returns the length written.
std::size_t put_vu30(std::uint8_t* out, std::uint32_t v);

// Decodes from the first byte and its following bytes (exactly
// following_len(first) of them).
Vu30 decode(std::uint8_t first, std::span<const std::uint8_t> following);

// Reads one Vu30 from the front of a buffer: the value and the number of
// bytes it took, or none when its bytes run past the end.
std::optional<std::pair<Vu30, std::size_t>> read_from(std::span<const std::uint8_t> bytes);

struct TooLarge {
    friend bool operator==(const TooLarge&, const TooLarge&) = default;
};

// Why a Vu30 or a length-prefixed item could not be read.
struct ReadError {
    // The stream failed (with its fault) or ended early (no fault).
    struct Stream {
        std::optional<std::string> io;
    };
    struct TooLong {
        std::uint64_t length;
        std::uint64_t limit;
    };
    struct InvalidUtf8 {
        std::string detail;
    };
    std::variant<Stream, TooLong, InvalidUtf8> kind;

    // Into a protocol error; `close_reason` is the connection's own reason
    // when it has one, used for a failed stream.
    Error into_error(std::optional<Error> close_reason) const;
};

struct WriteError {
    struct Stream {
        std::string io;
    };
    std::variant<TooLarge, Stream> kind;

    Error into_error(std::optional<Error> close_reason) const;
};

// The length-prefixed byte string of ExtendVu30::string; fails with the
// serialisation error "vu30 too large" (nothing appended) for a length above
// MAX.
std::expected<void, Error> extend_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes);
std::expected<void, Error> extend_string(std::vector<std::uint8_t>& out, std::string_view text);

// Binary value encoding: a u32 varint; above MAX is "invalid vu30".
inline void bin_encode(skarvelons::utils::encoding::Writer& w, const Vu30& v) { w.varint(v.get()); }
inline bool bin_decode(skarvelons::utils::encoding::Reader& r, Vu30& v) {
    std::uint32_t n;
    if (!r.varint_as(n)) return false;
    auto checked = Vu30::try_from(n);
    if (!checked) return r.fail(skarvelons::utils::encoding::Error::custom("invalid vu30"));
    v = *checked;
    return true;
}
void debug_fmt(std::string& out, const Vu30& v);

}  // namespace skarvelons::wire::klev::vu30
