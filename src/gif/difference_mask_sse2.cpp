#include <emmintrin.h>

#include "gif/difference_mask.h"

namespace gifapi {

// Four pixels at a time: |a - b| per byte from two saturating subtractions,
// then "any colour byte above 1" per pixel.
void ToleranceRowSse2(const uint32_t* current, const uint32_t* previous, uint8_t* mask, int32_t width) {
  const __m128i colourBytes = _mm_set1_epi32(0x00FFFFFF);
  const __m128i one = _mm_set1_epi8(1);
  const __m128i zero = _mm_setzero_si128();
  int32_t x = 0;
  for (; x + 16 <= width; x += 16) {
    __m128i same[4];
    for (int k = 0; k < 4; ++k) {
      const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(current + x + 4 * k));
      const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(previous + x + 4 * k));
      const __m128i diff = _mm_or_si128(_mm_subs_epu8(a, b), _mm_subs_epu8(b, a));
      const __m128i excess = _mm_and_si128(_mm_subs_epu8(diff, one), colourBytes);
      same[k] = _mm_cmpeq_epi32(excess, zero);  // all ones per unchanged pixel
    }
    // 32-bit lanes of 0 / -1 narrow to bytes of 0 / 255 by signed saturation.
    const __m128i lo = _mm_packs_epi32(same[0], same[1]);
    const __m128i hi = _mm_packs_epi32(same[2], same[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(mask + x), _mm_packs_epi16(lo, hi));
  }
  if (x < width) ToleranceRowScalar(current + x, previous + x, mask + x, width - x);
}

}  // namespace gifapi
