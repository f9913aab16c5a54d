// The median cut's per-item loops for processors with AVX2. Colour weights
// eight items at a time: the distance in single precision and both roots in
// double, with the operations of ColorWeight in its order (no fused
// multiply-add), so the weights equal the plain ones bit for bit. The box
// sums take four items' terms at once and add them item by item, each
// channel in one lane, in the plain loops' order.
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

// The channels of four items, each as ColorOf gives it (v / 255 rounded to
// single), and their adjusted weights.
struct Quad {
  __m128 r, g, b, w;
};

GIFAPI_AVX2 inline Quad LoadQuad(const GridHistogramItem* items) {
  const __m128i* at = reinterpret_cast<const __m128i*>(items);
  const __m128i x0 = _mm_loadu_si128(at), x1 = _mm_loadu_si128(at + 1);
  const __m128i x2 = _mm_loadu_si128(at + 2), x3 = _mm_loadu_si128(at + 3);
  const __m128i lo = _mm_unpacklo_epi32(x0, x1), hi = _mm_unpacklo_epi32(x2, x3);
  const __m128i v = _mm_unpacklo_epi64(lo, hi);
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 scale = _mm_set1_ps(255.0f);
  return {_mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte)), scale),
          _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte)), scale),
          _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(v, byte)), scale), _mm_castsi128_ps(_mm_unpackhi_epi64(lo, hi))};
}

// Rows of four lanes (one per item) turned into one row per item.
GIFAPI_AVX2 inline void Transpose(__m256d& x0, __m256d& x1, __m256d& x2, __m256d& x3) {
  const __m256d t0 = _mm256_unpacklo_pd(x0, x1), t1 = _mm256_unpackhi_pd(x0, x1);
  const __m256d t2 = _mm256_unpacklo_pd(x2, x3), t3 = _mm256_unpackhi_pd(x2, x3);
  x0 = _mm256_permute2f128_pd(t0, t2, 0x20);
  x1 = _mm256_permute2f128_pd(t1, t3, 0x20);
  x2 = _mm256_permute2f128_pd(t0, t2, 0x31);
  x3 = _mm256_permute2f128_pd(t1, t3, 0x31);
}

GIFAPI_AVX2 FloatPixel AveragePixelsAvx2(const GridHistogramItem* items, uint32_t count, float minOpaque) {
  // Grid colours are opaque: the alpha sum is the weight sum (1 x weight),
  // and the largest alpha is 1 once there is an item.
  const __m256d one = _mm256_set1_pd(1.0);
  const __m128 half = _mm_set1_ps(0.5f);
  __m256d sums = _mm256_setzero_pd();  // a (the weight sum), r, g, b
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const Quad q = LoadQuad(items + i);
    const __m256d dr = _mm256_cvtps_pd(_mm_sub_ps(half, q.r)), dg = _mm256_cvtps_pd(_mm_sub_ps(half, q.g)),
                  db = _mm256_cvtps_pd(_mm_sub_ps(half, q.b));
    __m256d w = _mm256_add_pd(_mm256_mul_pd(dr, dr), one);
    w = _mm256_add_pd(w, _mm256_mul_pd(dg, dg));
    w = _mm256_add_pd(w, _mm256_mul_pd(db, db));
    w = _mm256_mul_pd(w, _mm256_cvtps_pd(q.w));
    __m256d x0 = w, x1 = _mm256_mul_pd(_mm256_cvtps_pd(q.r), w), x2 = _mm256_mul_pd(_mm256_cvtps_pd(q.g), w),
            x3 = _mm256_mul_pd(_mm256_cvtps_pd(q.b), w);
    Transpose(x0, x1, x2, x3);
    sums = _mm256_add_pd(sums, x0);
    sums = _mm256_add_pd(sums, x1);
    sums = _mm256_add_pd(sums, x2);
    sums = _mm256_add_pd(sums, x3);
  }
  alignas(32) double s[4];
  _mm256_store_pd(s, sums);
  for (; i < count; ++i) {
    const FloatPixel c = ColorOf(items[i]);
    const double dr = 0.5f - c.r, dg = 0.5f - c.g, db = 0.5f - c.b;
    const double weight = (((dr * dr + 1.0) + dg * dg) + db * db) * items[i].adjustedWeight;
    s[0] += weight;
    s[1] += c.r * weight;
    s[2] += c.g * weight;
    s[3] += c.b * weight;
  }
  double total = s[0];
  if (total > -1e-6 && total < 1e-6) total = 1;
  const double a = s[0] / total;
  FloatPixel out{static_cast<float>(a), static_cast<float>(s[1] / total), static_cast<float>(s[2] / total),
                 static_cast<float>(s[3] / total)};
  if (a >= minOpaque && count > 0) out.a = 1;
  return out;
}

GIFAPI_AVX2 void VarianceSumsAvx2(const GridHistogramItem* items, uint32_t count, const FloatPixel& mean,
                                  double sums[4]) {
  const __m128 mr = _mm_set1_ps(mean.r), mg = _mm_set1_ps(mean.g), mb = _mm_set1_ps(mean.b);
  const __m256d colourThreshold = _mm256_set1_pd(kSmallColourDeviation), half = _mm256_set1_pd(0.5);
  // Every item's alpha deviation is the same: mean.a - 1.
  const double da = mean.a - 1.0f;
  const double da2 = da * da;
  const __m256d alphaTerm = _mm256_set1_pd(da2 < kSmallAlphaDeviation ? da2 * 0.5 : da2);
  auto square = [&](__m128 m, __m128 c) GIFAPI_AVX2 {
    const __m256d d = _mm256_cvtps_pd(_mm_sub_ps(m, c));
    const __m256d d2 = _mm256_mul_pd(d, d);
    return _mm256_blendv_pd(d2, _mm256_mul_pd(d2, half), _mm256_cmp_pd(d2, colourThreshold, _CMP_LT_OQ));
  };
  __m256d acc = _mm256_setzero_pd();  // a, r, g, b
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const Quad q = LoadQuad(items + i);
    const __m256d w = _mm256_cvtps_pd(q.w);
    __m256d x0 = _mm256_mul_pd(w, alphaTerm), x1 = _mm256_mul_pd(w, square(mr, q.r)),
            x2 = _mm256_mul_pd(w, square(mg, q.g)), x3 = _mm256_mul_pd(w, square(mb, q.b));
    Transpose(x0, x1, x2, x3);
    acc = _mm256_add_pd(acc, x0);
    acc = _mm256_add_pd(acc, x1);
    acc = _mm256_add_pd(acc, x2);
    acc = _mm256_add_pd(acc, x3);
  }
  _mm256_storeu_pd(sums, acc);
  for (; i < count; ++i) {
    const double w = items[i].adjustedWeight;
    const FloatPixel c = ColorOf(items[i]);
    const double d[3] = {mean.r - c.r, mean.g - c.g, mean.b - c.b};
    sums[0] += w * _mm256_cvtsd_f64(alphaTerm);
    for (int k = 0; k < 3; ++k) {
      const double d2 = d[k] * d[k];
      sums[k + 1] += w * (d2 < kSmallColourDeviation ? d2 * 0.5 : d2);
    }
  }
}

}  // namespace

const MedianCutKernels& Avx2MedianCutKernels() {
  static const MedianCutKernels kernels{AveragePixelsAvx2, VarianceSumsAvx2, ColorWeightsAvx2};
  return kernels;
}

}  // namespace gifapi
