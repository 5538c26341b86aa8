/*
 * Builds the decoder's error values, each a kind with a message text, and Reader's reads of
 * variable-length integers and strings. Each read returns a bool and stops at the first failing
 * step. A failure it detects itself goes through fail with one of these errors.
 */
#include "utils/encoding/encoding.hpp"

#include <fmt/format.h>

#include "utils/utf8/utf8.hpp"

namespace skarvelons::utils::encoding {

Error Error::end_of_input() { return {ErrorKind::EndOfInput, "io error: unexpected end of file"}; }

Error Error::trailing_bytes() {
    return {ErrorKind::TrailingBytes, "Slice had bytes remaining after deserialization"};
}

Error Error::byte_limit() { return {ErrorKind::ByteLimit, "the size limit has been reached"}; }

Error Error::invalid_bool(std::uint8_t byte) {
    return {ErrorKind::InvalidBool, fmt::format("invalid u8 while decoding bool, expected 0 or 1, found {}", byte)};
}

Error Error::invalid_tag(std::uint8_t byte) {
    return {ErrorKind::InvalidTag, fmt::format("tag for enum is not valid, found {}", byte)};
}

Error Error::invalid_utf8(std::string detail) {
    return {ErrorKind::InvalidUtf8, "string is not valid utf8: " + detail};
}

Error Error::invalid_integer(std::uint64_t value, std::string_view expected) {
    return {ErrorKind::InvalidValue, fmt::format("invalid value: integer `{}`, expected {}", value, expected)};
}

Error Error::invalid_length(std::size_t length, std::string_view expected) {
    return {ErrorKind::InvalidLength, fmt::format("invalid length {}, expected {}", length, expected)};
}

Error Error::custom(std::string message) { return {ErrorKind::Custom, std::move(message)}; }

// The message gives the width in bits: a width of 2 bytes gives "Invalid u16 ...".
Error Reader::out_of_range(std::uint64_t v, std::size_t width_bytes) {
    return Error::custom(fmt::format("Invalid u{} {}: you may have a version disagreement?", width_bytes * 8, v));
}

bool Reader::varint(std::uint64_t& out) {
    std::uint8_t b;
    if (!u8(b)) return false;
    // A byte up to SINGLE_BYTE_MAX is the value itself. Larger bytes are markers for a
    // little-endian integer that follows, and a value read after the U16 or U32 marker is widened
    // into out.
    if (b <= SINGLE_BYTE_MAX) {
        out = b;
        return true;
    }
    switch (b) {
        case U16_MARKER: {
            std::uint16_t v;
            if (!le(v)) return false;
            out = v;
            return true;
        }
        case U32_MARKER: {
            std::uint32_t v;
            if (!le(v)) return false;
            out = v;
            return true;
        }
        case U64_MARKER:
            return le(out);
        // A 128-bit value cannot fit the 64-bit out, so its marker fails, as does any other byte
        // above SINGLE_BYTE_MAX that is not a known marker.
        case U128_MARKER:
            return fail(Error::custom(
                "Invalid value (u128 range): you may have a version or configuration disagreement?"));
        default:
            return fail(Error::custom(
                "Byte 255 is treated as an extension point; it should not be encoding anything. "
                "Do you have a mismatched version or configuration?"));
    }
}

// Reads a length, takes that many bytes and validates them as UTF-8. out then points into the
// bytes that take handed back.
bool Reader::string_view(std::string_view& out) {
    std::size_t n;
    if (!length(n)) return false;
    const std::uint8_t* p;
    if (!take(n, p)) return false;
    const std::string_view s(reinterpret_cast<const char*>(p), n);
    if (auto e = utf8::validate(s)) return fail(Error::invalid_utf8(e->to_string()));
    out = s;
    return true;
}

bool Reader::string(std::string& out) {
    std::string_view s;
    if (!string_view(s)) return false;
    // Copies the validated view into out's own storage, so the result no longer depends on the
    // input buffer.
    out.assign(s);
    return true;
}

}  // namespace skarvelons::utils::encoding
