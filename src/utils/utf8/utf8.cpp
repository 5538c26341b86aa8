/*
 * Decodes, checks, encodes and measures UTF-8. next_char and is_valid share decode, which reads
 * one sequence and rejects bad leads, truncation, non-continuation bytes, overlong forms,
 * surrogates and values past U+10FFFF; next_char turns any rejection into U+FFFD and a one-byte
 * step, so a reader always advances. validate, char_count, byte_offset and floor_boundary work on
 * raw bytes instead and do not decode.
 */
#include "utils/utf8/utf8.hpp"

#include <fmt/format.h>

namespace skarvelons::utils::utf8 {

namespace {

// Decodes one character, or returns false for a malformed sequence.
bool decode(std::string_view text, std::size_t pos, char32_t& out, std::size_t& len) {
    // decode expects pos < text.size(); the length check below guards only the continuation bytes.
    auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    unsigned char b0 = byte(pos);
    if (b0 < 0x80) {
        out = b0;
        len = 1;
        return true;
    }
    char32_t c;
    char32_t min;
    // Lead masks are 110xxxxx, 1110xxxx and 11110xxx; min is the smallest value that needs this
    // length, so C0 80 decodes to 0 and fails as overlong.
    if ((b0 & 0xe0) == 0xc0) {
        len = 2, c = b0 & 0x1f, min = 0x80;
    } else if ((b0 & 0xf0) == 0xe0) {
        len = 3, c = b0 & 0x0f, min = 0x800;
    } else if ((b0 & 0xf8) == 0xf0) {
        len = 4, c = b0 & 0x07, min = 0x10000;
    } else {
        return false;
    }
    if (text.size() - pos < len) return false;
    for (std::size_t i = 1; i < len; ++i) {
        unsigned char b = byte(pos + i);
        if ((b & 0xc0) != 0x80) return false;
        // Example: C3 A9 starts at 0x03, then (0x03 << 6) | 0x29 = 0xE9.
        c = (c << 6) | (b & 0x3f);
    }
    // Overlong forms, surrogates and values past U+10FFFF are not characters.
    if (c < min || c > 0x10ffff || (c >= 0xd800 && c <= 0xdfff)) return false;
    out = c;
    return true;
}

}  // namespace

char32_t next_char(std::string_view text, std::size_t& pos) {
    char32_t c;
    std::size_t len;
    if (!decode(text, pos, c, len)) {
        // Skipping one byte lets the next call resync, so F0 41 reads as U+FFFD and then A.
        ++pos;
        return replacement;
    }
    pos += len;
    return c;
}

bool is_valid(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        char32_t c;
        std::size_t len;
        if (!decode(text, pos, c, len)) return false;
        pos += len;
    }
    return true;
}

// Example: 0xE9 gives 0xC0 | 3 = C3, then 0x80 | 0x29 = A9.
void append(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xc0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else if (c < 0x10000) {
        out.push_back(static_cast<char>(0xe0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    } else {
        out.push_back(static_cast<char>(0xf0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3f)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3f)));
    }
}

namespace {
inline bool is_char_boundary_byte(unsigned char c) { return (c & 0xC0) != 0x80; }
}  // namespace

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
            if (c == 0xE0) lo = 0xA0;
            if (c == 0xED) hi = 0x9F;  // no surrogates
        } else if (c >= 0xF0 && c <= 0xF4) {
            width = 4;
            if (c == 0xF0) lo = 0x90;
            if (c == 0xF4) hi = 0x8F;
        } else {
            return Utf8Error{i, 1};
        }
        // Count how many bytes after the lead form a valid prefix.
        std::size_t k = 1;
        for (; k < width; ++k) {
            // Input ending mid-sequence after a valid prefix is incomplete rather than invalid: 61
            // E2 82 gives index 1 and no length.
            if (i + k >= n) return Utf8Error{i, std::nullopt};
            const unsigned char b = s[i + k];
            const bool ok = k == 1 ? (b >= lo && b <= hi) : (b >= 0x80 && b <= 0xBF);
            // error_len covers the lead plus the continuation bytes accepted so far.
            if (!ok) return Utf8Error{i, k};
        }
        i += width;
    }
    return std::nullopt;
}

std::size_t char_count(std::string_view text) {
    std::size_t count = 0;
    // Counts bytes that are not continuation bytes, so C3 A9 counts once.
    for (unsigned char c : text) count += is_char_boundary_byte(c) ? 1 : 0;
    return count;
}

std::size_t byte_offset(std::string_view text, std::size_t chars) {
    std::size_t seen = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (is_char_boundary_byte(static_cast<unsigned char>(text[i]))) {
            // Example: in 61 C3 A9 20, character 2 is the blank at byte 3.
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
