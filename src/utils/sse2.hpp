#pragma once
// 32-bit integer lane operations that SSE2 lacks (SSE4.1 has them), for the
// world step's four-at-once quick looks.

#if defined(__SSE2__)
#include <immintrin.h>

namespace skarvelons::utils::sse2 {

// The low 32 bits of each lane's product (the same for signed and unsigned).
inline __m128i mul32(__m128i a, __m128i b) {
    const __m128i even = _mm_mul_epu32(a, b);
    const __m128i odd = _mm_mul_epu32(_mm_srli_epi64(a, 32), _mm_srli_epi64(b, 32));
    return _mm_unpacklo_epi32(_mm_shuffle_epi32(even, _MM_SHUFFLE(0, 0, 2, 0)),
                              _mm_shuffle_epi32(odd, _MM_SHUFFLE(0, 0, 2, 0)));
}

// Lane by lane: where `mask` is all ones, a; elsewhere b.
inline __m128i select(__m128i mask, __m128i a, __m128i b) {
    return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b));
}

inline __m128i min32(__m128i a, __m128i b) { return select(_mm_cmplt_epi32(a, b), a, b); }
inline __m128i max32(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }

// Lanes within [0, n).
inline __m128i in_range(__m128i v, __m128i n) {
    return _mm_andnot_si128(_mm_srai_epi32(v, 31), _mm_cmplt_epi32(v, n));
}

// Lane i's mask (all ones or all zeros) as bit i.
inline int lanes(__m128i mask) { return _mm_movemask_ps(_mm_castsi128_ps(mask)); }

}  // namespace skarvelons::utils::sse2
#endif
