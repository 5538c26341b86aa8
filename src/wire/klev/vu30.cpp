/*
 * Writes and reads Vu30 numbers, whose first byte holds the count of following bytes in its top
 * two bits and the value's low 6 bits, with the rest of the offset from its class start stored
 * little-endian after it. It also appends length-prefixed strings and turns read and write
 * failures into protocol errors. put_vu30 and decode mirror each other, and read_from checks the
 * buffer's length before calling decode.
 */
#include "wire/klev/vu30.hpp"

#include <fmt/format.h>

namespace skarvelons::wire::klev::vu30 {

std::string Vu30::to_string() const { return std::to_string(value_); }

void debug_fmt(std::string& out, const Vu30& v) { fmt::format_to(std::back_inserter(out), "Vu30({})", v.get()); }

std::size_t put_vu30(std::uint8_t* out, std::uint32_t v) {
    const std::size_t len = encoded_len(v);
    // w is the offset inside the value's length class.
    const std::uint32_t w = v - CLASS_START[len - 1];
    // The low 6 bits of v are used directly: every CLASS_START value is a multiple of 64, so they
    // equal w's. For example, 200 gives 72 then 2, and decode computes 64 + ((2 << 6) | 8) = 200.
    out[0] = static_cast<std::uint8_t>(((len - 1) << 6) | (v & 0x3F));
    for (std::size_t i = 1; i < len; ++i) out[i] = static_cast<std::uint8_t>(w >> (6 + 8 * (i - 1)));
    return len;
}

void extend_vu30(std::vector<std::uint8_t>& out, std::uint32_t v) {
    std::uint8_t bytes[4];
    const std::size_t len = put_vu30(bytes, v);
    out.insert(out.end(), bytes, bytes + len);
}

Vu30 decode(std::uint8_t first, std::span<const std::uint8_t> following) {
    const std::size_t n = following_len(first);
    std::uint32_t rest = 0;
    for (std::size_t i = 0; i < n && i < following.size(); ++i) rest |= std::uint32_t{following[i]} << (8 * i);
    // The largest input (n = 3, every bit set) gives 4210752 + 1073741823 = MAX, so try_from
    // cannot be empty here.
    const std::uint32_t v = CLASS_START[n] + ((rest << 6) | (first & 0x3Fu));
    return *Vu30::try_from(v);
}

std::optional<std::pair<Vu30, std::size_t>> read_from(std::span<const std::uint8_t> bytes) {
    if (bytes.empty()) return std::nullopt;
    const std::size_t n = following_len(bytes[0]);
    // A truncated value yields none, never a partial read.
    if (bytes.size() < 1 + n) return std::nullopt;
    return std::pair{decode(bytes[0], bytes.subspan(1, n)), 1 + n};
}

Error ReadError::into_error(std::optional<Error> close_reason) const {
    return std::visit(
        [&](const auto& k) -> Error {
            using K = std::decay_t<decltype(k)>;
            if constexpr (std::is_same_v<K, Stream>) {
                // A failed or ended stream reports the connection's own close reason when there is
                // one.
                if (close_reason) return *close_reason;
                return Error::disconnected();
            } else if constexpr (std::is_same_v<K, TooLong>) {
                return Error::deserialisation(fmt::format("too long, {} > {} bytes", k.length, k.limit));
            } else {
                return Error::deserialisation("invalid UTF-8: " + k.detail);
            }
        },
        kind);
}

Error WriteError::into_error(std::optional<Error> close_reason) const {
    // A too-large value is reported as itself, whatever the connection's state.
    if (std::holds_alternative<TooLarge>(kind)) return Error::serialisation("vu30 too large");
    if (close_reason) return *close_reason;
    return Error::disconnected();
}

std::expected<void, Error> extend_string(std::vector<std::uint8_t>& out, std::span<const std::uint8_t> bytes) {
    // The length is checked before anything is appended, so a failure leaves out unchanged.
    if (bytes.size() > MAX) return std::unexpected(Error::serialisation("vu30 too large"));
    extend_vu30(out, static_cast<std::uint32_t>(bytes.size()));
    out.insert(out.end(), bytes.begin(), bytes.end());
    return {};
}

std::expected<void, Error> extend_string(std::vector<std::uint8_t>& out, std::string_view text) {
    // The text's bytes are sent as they are, with no UTF-8 check on this side.
    return extend_string(out, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

}  // namespace skarvelons::wire::klev::vu30
