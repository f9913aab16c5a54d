// The median cut's colour weights eight items at a time, for processors with
// AVX2: the distance in single precision and both roots in double, with the
// operations of ColorWeight in its order (no fused multiply-add), so the
// weights equal the plain ones bit for bit. The sums keep the SSE2 form.
#include <immintrin.h>

#include <cstddef>

#include "quant/median_cut_kernels.h"
#include "quant/quant_constants.h"

#define GIFAPI_AVX2 __attribute__((target("avx2")))

namespace gifapi {

namespace {

// (sqrt(1 + w) - 1) x sqrt(d) for four, the second root rounded to single.
GIFAPI_AVX2 inline __m128 ColorWeight4(__m128 d, __m128 onePlusW) {
  const __m256d spread = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sqrt_pd(_mm256_cvtps_pd(d))));
  const __m256d grow = _mm256_sub_pd(_mm256_sqrt_pd(_mm256_cvtps_pd(onePlusW)), _mm256_set1_pd(1.0));
  return _mm256_cvtpd_ps(_mm256_mul_pd(grow, spread));
}

GIFAPI_AVX2 void ColorWeightsAvx2(const GridHistogramItem* items, uint32_t count, const FloatPixel& median,
                                  float* weights) {
  const __m256 ma = _mm256_set1_ps(median.a), mr = _mm256_set1_ps(median.r), mg = _mm256_set1_ps(median.g),
               mb = _mm256_set1_ps(median.b);
  const __m256 tiny = _mm256_set1_ps(kSmallColourDistance), half = _mm256_set1_ps(0.5f), one = _mm256_set1_ps(1.0f);
  const __m256 scale = _mm256_set1_ps(255.0f);
  const __m256i byte = _mm256_set1_epi32(0xFF);
  static_assert(sizeof(GridHistogramItem) == 16 && offsetof(GridHistogramItem, adjustedWeight) == 4);
  uint32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    // Two items a load; unpacked, the colours and weights of items 0, 2, 4,
    // 6 fill the low half and those of 1, 3, 5, 7 the high half.
    const __m256i* at = reinterpret_cast<const __m256i*>(items + i);
    const __m256i x01 = _mm256_loadu_si256(at), x23 = _mm256_loadu_si256(at + 1);
    const __m256i x45 = _mm256_loadu_si256(at + 2), x67 = _mm256_loadu_si256(at + 3);
    const __m256i lo = _mm256_unpacklo_epi32(x01, x23), hi = _mm256_unpacklo_epi32(x45, x67);
    const __m256i v = _mm256_unpacklo_epi64(lo, hi);
    const __m256 w = _mm256_castsi256_ps(_mm256_unpackhi_epi64(lo, hi));
    const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 16), byte)), scale);
    const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(_mm256_srli_epi32(v, 8), byte)), scale);
    const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(v, byte)), scale);
    // ColorDifference(median, item) with the item opaque.
    const __m256 alphas = _mm256_sub_ps(one, ma);
    const __m256 br = _mm256_sub_ps(mr, r), bg = _mm256_sub_ps(mg, g), bb = _mm256_sub_ps(mb, b);
    const __m256 wr = _mm256_add_ps(br, alphas), wg = _mm256_add_ps(bg, alphas), wb = _mm256_add_ps(bb, alphas);
    const __m256 dr = _mm256_max_ps(_mm256_mul_ps(br, br), _mm256_mul_ps(wr, wr));
    const __m256 dg = _mm256_max_ps(_mm256_mul_ps(bg, bg), _mm256_mul_ps(wg, wg));
    const __m256 db = _mm256_max_ps(_mm256_mul_ps(bb, bb), _mm256_mul_ps(wb, wb));
    __m256 d = _mm256_add_ps(_mm256_add_ps(dr, dg), db);
    d = _mm256_blendv_ps(d, _mm256_mul_ps(d, half), _mm256_cmp_ps(d, tiny, _CMP_LT_OQ));
    const __m256 onePlusW = _mm256_add_ps(one, w);
    const __m128 even = ColorWeight4(_mm256_castps256_ps128(d), _mm256_castps256_ps128(onePlusW));
    const __m128 odd = ColorWeight4(_mm256_extractf128_ps(d, 1), _mm256_extractf128_ps(onePlusW, 1));
    _mm_storeu_ps(weights + i, _mm_unpacklo_ps(even, odd));
    _mm_storeu_ps(weights + i + 4, _mm_unpackhi_ps(even, odd));
  }
  for (; i < count; ++i) weights[i] = ColorWeight(median, ColorOf(items[i]), items[i].adjustedWeight);
}

}  // namespace

const MedianCutKernels& Avx2MedianCutKernels() {
  static const MedianCutKernels kernels{Sse2MedianCutKernels().averagePixels, Sse2MedianCutKernels().varianceSums,
                                        ColorWeightsAvx2};
  return kernels;
}

}  // namespace gifapi
