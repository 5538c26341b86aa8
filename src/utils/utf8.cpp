/*
 * Checks UTF-8 and finds character boundaries: validate walks sequence by sequence and reports the
 * first fault, while the counting and cutting helpers only test whether a byte is a continuation
 * byte (10xxxxxx) and assume well-formed text.
 */
#include "utils/utf8.hpp"

#include <fmt/format.h>

namespace skarvelons::utils::utf8 {

std::string Utf8Error::to_string() const {
    if (error_len) {
        return fmt::format("invalid utf-8 sequence of {} bytes from index {}", *error_len, valid_up_to);
    }
    return fmt::format("incomplete utf-8 byte sequence from index {}", valid_up_to);
}

std::optional<Utf8Error> validate(std::string_view bytes) {
    const auto* s = reinterpret_cast<const unsigned char*>(bytes.data());
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            ++i;
            continue;
        }
        std::size_t width = 0;
        unsigned char lo = 0x80, hi = 0xBF;  // range of the second byte
        if (c >= 0xC2 && c <= 0xDF) {
            width = 2;
        } else if (c >= 0xE0 && c <= 0xEF) {
            width = 3;
            // Narrowing the second byte's range rejects overlong forms, and with 0xF4 rejects
            // values past U+10FFFF.
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            // Leads 0x80 to 0xC1 and 0xF5 up are never valid, so they fail as one-byte errors.
            return Utf8Error{i, 1};
        }
        // Count how many bytes after the lead form a valid prefix.
        std::size_t k = 1;
        for (; k < width; ++k) {
            if (i + k >= n) return Utf8Error{i, std::nullopt};
            const unsigned char b = s[i + k];
            const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            // error_len counts the lead and the valid bytes before the bad one: E2 82 41 gives
            // length 2.
            if (!ok) return Utf8Error{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    for (unsigned char c : text) count += is_char_boundary_byte(c) ? 1 : 0;
    return count;
}

std::size_t byte_offset(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_char_boundary_byte(static_cast<unsigned char>(text[i]))) {
            if (seen == chars) return i;
            ++seen;
        }
    }
    return text.size();
}

std::size_t floor_boundary(std::string_view text, std::size_t max_bytes) {
    if (max_bytes >= text.size()) return text.size();
    std::size_t i = max_bytes;
    while (i > 0 && !is_char_boundary_byte(static_cast<unsigned char>(text[i]))) --i;
    return i;
}

}  // namespace skarvelons::utils::utf8
