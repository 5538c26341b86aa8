#pragma once
// Reproducible pseudo-random bytes (xorshift), so a transfer that reorders,
// drops or repeats a chunk shows in a byte-for-byte comparison.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace skarvelons::test {

inline std::vector<std::uint8_t> byte_pattern(std::size_t n, std::uint32_t seed) {
    std::vector<std::uint8_t> v(n);
    std::uint32_t x = seed * 2654435761u + 1;
    for (auto& b : v) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        b = static_cast<std::uint8_t>(x);
    }
    return v;
}

}  // namespace skarvelons::test
