#pragma once
// floor() of a float known to lie strictly between -1e9 and 1e9, as an
// integer: truncation is exact there, so one conversion and a comparison give
// the very value std::floor would, without its long inline sequence on
// plain x86-64.

#include <cstdint>

namespace skarvelons::utils {

inline constexpr float FAST_FLOOR_LIMIT = 1e9f;

inline std::int32_t fast_floor(float q) {
    const auto t = static_cast<std::int32_t>(q);
    return static_cast<float>(t) > q ? t - 1 : t;
}

}  // namespace skarvelons::utils
