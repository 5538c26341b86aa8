#pragma once
// The random draws of the generating operators: each operator seeds its own
// xoshiro128** from its `seed`.

#include <cstdint>

#include "utils/rng.hpp"

namespace skarvelons::rules::config::blocks {

class BlockRng {
public:
    explicit BlockRng(std::uint64_t seed) : x_(utils::rng::Xoshiro128StarStar::seed_from_u64(seed)) {}

    std::uint32_t next_u32() { return x_.next_u32(); }

    // The low 24 bits of one output, scaled into [0, 1).
    float unit() { return static_cast<float>(next_u32() & 0xffffffu) * 0x1p-24f; }

    // One output modulo n (n > 0).
    std::uint64_t below(std::uint64_t n) { return next_u32() % n; }

private:
    utils::rng::Xoshiro128StarStar x_;
};

}  // namespace skarvelons::rules::config::blocks
