/*
 * Converts between byte vectors and hex text for byte-exact expectations. from_hex reads hex
 * digits in pairs and skips every other character; to_hex writes lowercase pairs separated by
 * single spaces.
 */
#pragma once
// Byte strings written as hexadecimal for byte-exact expectations:
// from_hex("fb 00 01") and to_hex(bytes) == "fb 00 01".

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace skarvelons::test {

inline std::vector<std::uint8_t> from_hex(std::string_view text) {
    std::vector<std::uint8_t> out;
    int hi = -1;
    for (char c : text) {
        int v;
        if (c >= '0' && c <= '9') v = c - '0';
        else if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        else if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        else continue;
        // A digit waits in hi for its partner: "f b" gives 0xfb, and an odd trailing digit is
        // dropped.
        if (hi < 0) {
            hi = v;
        } else {
            out.push_back(static_cast<std::uint8_t>(hi * 16 + v));
            hi = -1;
        }
    }
    return out;
}

inline std::string to_hex(std::span<const std::uint8_t> bytes) {
    static constexpr char digits[] = "0123456789abcdef";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        if (i != 0) out += ' ';
        out += digits[bytes[i] >> 4];
        out += digits[bytes[i] & 15];
    }
    return out;
}

}  // namespace skarvelons::test
