#pragma once
// Float to integer conversions that never hit undefined behaviour: the value
// is truncated towards zero, clamped to the integer's range, and NaN gives 0.
// A plain C++ cast of an out-of-range float is undefined, and would let
// server and client disagree.

#include <cmath>
#include <concepts>
#include <limits>

namespace skarvelons::utils {

template <std::integral I, std::floating_point F>
constexpr I saturating_cast(F v) {
    if (v != v) return 0;
    // Both bounds are exact in F: the lowest is a power of two (or 0) and the
    // upper bound max + 1 is one too.
    constexpr F lo = static_cast<F>(std::numeric_limits<I>::min());
    constexpr F hi_excl = static_cast<F>(std::numeric_limits<I>::max() / 2 + 1) * F(2);
    if (v <= lo) return std::numeric_limits<I>::min();
    if (v >= hi_excl) return std::numeric_limits<I>::max();
    return static_cast<I>(v);
}

}  // namespace skarvelons::utils
