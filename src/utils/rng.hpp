#pragma once
// Our own random generators, so that every build and every standard library
// draws the same numbers: SplitMix64 (seeding) and xoshiro128** (the world's
// and the event chooser's generator).

#include <array>
#include <cstdint>
#include <string_view>
#include <tuple>

#include "utils/fields.hpp"

namespace skarvelons::utils::rng {

struct SplitMix64 {
    std::uint64_t state = 0;

    constexpr std::uint64_t next_u64() {
        state += 0x9e3779b97f4a7c15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
        z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
        return z ^ (z >> 31);
    }
    constexpr std::uint32_t next_u32() { return static_cast<std::uint32_t>(next_u64()); }

    friend constexpr bool operator==(const SplitMix64&, const SplitMix64&) = default;
};

struct Xoshiro128StarStar {
    std::array<std::uint32_t, 4> s{};

    // Words in stored order. Four zero words (a generator that would only
    // ever yield 0) are replaced by the state that seed 0 gives.
    static constexpr Xoshiro128StarStar from_state(std::array<std::uint32_t, 4> words) {
        if (words[0] == 0 && words[1] == 0 && words[2] == 0 && words[3] == 0) return seed_from_u64(0);
        return Xoshiro128StarStar{words};
    }

    // The standard seeding: two SplitMix64 outputs, each split into its low
    // and high 32 bits.
    static constexpr Xoshiro128StarStar seed_from_u64(std::uint64_t seed) {
        SplitMix64 sm{seed};
        const std::uint64_t a = sm.next_u64();
        const std::uint64_t b = sm.next_u64();
        Xoshiro128StarStar x{{static_cast<std::uint32_t>(a), static_cast<std::uint32_t>(a >> 32),
                              static_cast<std::uint32_t>(b), static_cast<std::uint32_t>(b >> 32)}};
        if (x.s[0] == 0 && x.s[1] == 0 && x.s[2] == 0 && x.s[3] == 0) return seed_from_u64(0);
        return x;
    }

    static constexpr std::uint32_t rotl(std::uint32_t v, int k) {
        return (v << k) | (v >> (32 - k));
    }

    constexpr std::uint32_t next_u32() {
        const std::uint32_t result = rotl(s[1] * 5u, 7) * 9u;
        const std::uint32_t t = s[1] << 9;
        s[2] ^= s[0];
        s[3] ^= s[1];
        s[1] ^= s[2];
        s[0] ^= s[3];
        s[2] ^= t;
        s[3] = rotl(s[3], 11);
        return result;
    }

    // Two 32-bit outputs, the first giving the low half.
    constexpr std::uint64_t next_u64() {
        const std::uint64_t lo = next_u32();
        const std::uint64_t hi = next_u32();
        return (hi << 32) | lo;
    }

    friend constexpr bool operator==(const Xoshiro128StarStar&, const Xoshiro128StarStar&) = default;

    static constexpr std::string_view type_name = "Xoshiro128StarStar";
    static constexpr auto fields = std::tuple{utils::fields::required("s", &Xoshiro128StarStar::s)};
};

}  // namespace skarvelons::utils::rng
