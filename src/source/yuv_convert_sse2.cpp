#include <emmintrin.h>

#include "source/yuv_row.h"

namespace gifapi {
namespace {

// R, G, B of the two pixels of one chroma pair as truncated integers in the
// low two lanes. The double operations are those of the plain form, two at
// a time, so the results are the same bits.
struct PairTerms {
  __m128i r, g, b;
};

inline PairTerms Pair(const YuvTables& t, uint8_t y0, uint8_t y1, uint8_t u, uint8_t v) {
  const __m128d l = _mm_set_pd(t.luma[y1], t.luma[y0]);
  const __m128d r = _mm_add_pd(l, _mm_set1_pd(t.rv[v]));
  const __m128d g = _mm_sub_pd(_mm_sub_pd(l, _mm_set1_pd(t.gu[u])), _mm_set1_pd(t.gv[v]));
  const __m128d b = _mm_add_pd(l, _mm_set1_pd(t.bu[u]));
  return {_mm_cvttpd_epi32(r), _mm_cvttpd_epi32(g), _mm_cvttpd_epi32(b)};
}

}  // namespace

void YuvRowSse2(const uint8_t* y, ptrdiff_t yStep, const uint8_t* u, const uint8_t* v, ptrdiff_t chromaStep,
                int32_t width, uint32_t* out) {
  const YuvTables& t = GetYuvTables();
  const __m128i alpha = _mm_set1_epi32(255);
  int32_t j = 0;
  for (; j + 4 <= width; j += 4) {
    const ptrdiff_t k0 = (j / 2) * chromaStep;
    const ptrdiff_t k1 = k0 + chromaStep;
    const PairTerms p0 = Pair(t, y[j * yStep], y[(j + 1) * yStep], u[k0], v[k0]);
    const PairTerms p1 = Pair(t, y[(j + 2) * yStep], y[(j + 3) * yStep], u[k1], v[k1]);
    const __m128i r = _mm_unpacklo_epi64(p0.r, p1.r);
    const __m128i g = _mm_unpacklo_epi64(p0.g, p1.g);
    const __m128i b = _mm_unpacklo_epi64(p0.b, p1.b);
    // Saturating packs are the clamp to 0..255: bytes B0-3 G0-3 R0-3 A0-3,
    // then interleaved into B, G, R, A per pixel.
    const __m128i planes = _mm_packus_epi16(_mm_packs_epi32(b, g), _mm_packs_epi32(r, alpha));
    const __m128i bg = _mm_unpacklo_epi8(planes, _mm_srli_si128(planes, 4));
    const __m128i ra = _mm_unpacklo_epi8(_mm_srli_si128(planes, 8), _mm_srli_si128(planes, 12));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + j), _mm_unpacklo_epi16(bg, ra));
  }
  if (j < width) {
    const ptrdiff_t k = (j / 2) * chromaStep;
    YuvRowScalar(y + j * yStep, yStep, u + k, v + k, chromaStep, width - j, out + j);
  }
}

}  // namespace gifapi
