#include <emmintrin.h>

#include "source/blend.h"

namespace gifapi {
namespace {

// Eight bytes widened to 16 bits: blend + floor((frame - blend) * weight / 256).
// The product needs 17 bits; its low and high halves are recombined into the
// arithmetic shift by kBlendWeightShift, whose value always fits 16 bits.
inline __m128i BlendHalf(__m128i b, __m128i f, __m128i w) {
  const __m128i d = _mm_sub_epi16(f, b);
  const __m128i lo = _mm_mullo_epi16(d, w);
  const __m128i hi = _mm_mulhi_epi16(d, w);
  const __m128i shifted =
      _mm_or_si128(_mm_slli_epi16(hi, 16 - kBlendWeightShift), _mm_srli_epi16(lo, kBlendWeightShift));
  return _mm_add_epi16(b, shifted);
}

}  // namespace

void BlendRowSse2(uint32_t* blend, const uint32_t* frame, int32_t width, int32_t weight) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i w = _mm_set1_epi16(static_cast<int16_t>(weight));
  int32_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(blend + x));
    const __m128i f = _mm_loadu_si128(reinterpret_cast<const __m128i*>(frame + x));
    const __m128i lo = BlendHalf(_mm_unpacklo_epi8(b, zero), _mm_unpacklo_epi8(f, zero), w);
    const __m128i hi = BlendHalf(_mm_unpackhi_epi8(b, zero), _mm_unpackhi_epi8(f, zero), w);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(blend + x), _mm_packus_epi16(lo, hi));
  }
  BlendRowScalar(blend + x, frame + x, width - x, weight);
}

}  // namespace gifapi
