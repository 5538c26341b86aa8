#pragma once
// floor() of a float known to lie strictly between -1e9 and 1e9, as an
// integer: truncation is exact there, so one conversion and a comparison give
// the very value std::floor would, without its long inline sequence on
// plain x86-64.

#include <cstdint>

#if defined(__SSE2__)
#include <immintrin.h>
#endif

namespace skarvelons::utils {

inline constexpr float FAST_FLOOR_LIMIT = 1e9f;

inline std::int32_t fast_floor(float q) {
    const auto t = static_cast<std::int32_t>(q);
    return static_cast<float>(t) > q ? t - 1 : t;
}

#if defined(__SSE2__)
// fast_floor() of four floats at once, lane by lane the same value.
inline __m128i fast_floor4(__m128 q) {
    const __m128i t = _mm_cvttps_epi32(q);
    return _mm_add_epi32(t, _mm_castps_si128(_mm_cmpgt_ps(_mm_cvtepi32_ps(t), q)));
}
#endif

}  // namespace skarvelons::utils
