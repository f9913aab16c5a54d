// The median cut's per-item loops with the four channels in two double
// pairs. Each channel's sum still runs in item order with the same operations
// as the plain loops, so the results are identical.
#include <emmintrin.h>

#include "quant/median_cut_kernels.h"
#include "quant/nearest_map.h"
#include "quant/quant_constants.h"

namespace gifapi {

namespace {

// Lanes run a, r, g, b from the lowest, the order VarianceSumsSse2 relies on when it loads the
// mean. Alpha is fixed at 1; an rgb of 0xFF8000 looks up entries 255, 128 and 0.
inline __m128 LoadColor(const GridHistogramItem& item) {
  const float* v = kGridChannel.v;
  return _mm_setr_ps(1.0f, v[(item.rgb >> 16) & 0xFF], v[(item.rgb >> 8) & 0xFF], v[item.rgb & 0xFF]);
}

// Widens the upper two lanes, g and b, to double; _mm_cvtps_pd alone reads only the lower two.
inline __m128d High(__m128 x) { return _mm_cvtps_pd(_mm_movehl_ps(x, x)); }

// Stands in for a blend instruction, which SSE2 lacks. Each mask lane must be all ones or all
// zeros, as the comparisons produce.
inline __m128d Select(__m128d mask, __m128d ifSet, __m128d ifClear) {
  return _mm_or_pd(_mm_and_pd(mask, ifSet), _mm_andnot_pd(mask, ifClear));
}

FloatPixel AveragePixelsSse2(const GridHistogramItem* items, uint32_t count, float minOpaque) {
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128d one = _mm_set_sd(1.0);
  __m128d sum = _mm_setzero_pd(), ar = _mm_setzero_pd(), gb = _mm_setzero_pd();
  __m128 maxA = _mm_setzero_ps();
  for (uint32_t i = 0; i < count; ++i) {
    const __m128 c = LoadColor(items[i]);
    const __m128 d = _mm_sub_ps(half, c);
    const __m128d lo = _mm_cvtps_pd(d), hi = High(d);
    const __m128d sqLo = _mm_mul_pd(lo, lo), sqHi = _mm_mul_pd(hi, hi);  // (a, r), (g, b)
    // The weight is built in the low lane as ((r² + 1) + g²) + b², the plain loop's order; another
    // order could round differently. The alpha square in sqLo is left out.
    __m128d weight = _mm_add_sd(_mm_unpackhi_pd(sqLo, sqLo), one);
    weight = _mm_add_sd(weight, sqHi);
    weight = _mm_add_sd(weight, _mm_unpackhi_pd(sqHi, sqHi));
    weight = _mm_mul_sd(weight, _mm_set_sd(items[i].adjustedWeight));
    sum = _mm_add_sd(sum, weight);
    // Copied to both lanes so that one multiplication scales two channels.
    weight = _mm_unpacklo_pd(weight, weight);
    ar = _mm_add_pd(ar, _mm_mul_pd(_mm_cvtps_pd(c), weight));
    gb = _mm_add_pd(gb, _mm_mul_pd(High(c), weight));
    maxA = _mm_max_ss(c, maxA);  // std::max(maxA, a): keeps maxA unless a is greater
  }
  double total = _mm_cvtsd_f64(sum);
  // Same guard as the plain form: an empty box has a zero total and would otherwise divide by
  // zero.
  if (total > -1e-6 && total < 1e-6) total = 1;
  const __m128d divisor = _mm_set1_pd(total);
  const __m128d meanAr = _mm_div_pd(ar, divisor), meanGb = _mm_div_pd(gb, divisor);
  alignas(16) double mean[4];
  _mm_store_pd(mean, meanAr);
  _mm_store_pd(mean + 2, meanGb);
  FloatPixel out{static_cast<float>(mean[0]), static_cast<float>(mean[1]), static_cast<float>(mean[2]),
                 static_cast<float>(mean[3])};
  // Alpha becomes exactly 1 only if the mean reaches minOpaque and some item was nearly opaque.
  // With no items maxA is still 0.
  if (mean[0] >= minOpaque && _mm_cvtss_f32(maxA) >= kNearlyOpaqueAlpha) out.a = 1;
  return out;
}

void VarianceSumsSse2(const GridHistogramItem* items, uint32_t count, const FloatPixel& mean, double sums[4]) {
  // Reads four floats starting at mean.a, so FloatPixel must keep a, r, g, b adjacent and in that
  // order.
  const __m128 m = _mm_loadu_ps(&mean.a);
  // _mm_set_pd takes the high lane first, so the alpha threshold lands in the low lane, facing
  // alpha in sqLo.
  const __m128d thresholdAr = _mm_set_pd(kSmallColourDeviation, kSmallAlphaDeviation),
                thresholdGb = _mm_set1_pd(kSmallColourDeviation);
  const __m128d halfD = _mm_set1_pd(0.5);
  __m128d ar = _mm_setzero_pd(), gb = _mm_setzero_pd();
  for (uint32_t i = 0; i < count; ++i) {
    const __m128 d = _mm_sub_ps(m, LoadColor(items[i]));
    const __m128d lo = _mm_cvtps_pd(d), hi = High(d);
    __m128d sqLo = _mm_mul_pd(lo, lo), sqHi = _mm_mul_pd(hi, hi);
    sqLo = Select(_mm_cmplt_pd(sqLo, thresholdAr), _mm_mul_pd(sqLo, halfD), sqLo);
    sqHi = Select(_mm_cmplt_pd(sqHi, thresholdGb), _mm_mul_pd(sqHi, halfD), sqHi);
    const __m128d w = _mm_set1_pd(items[i].adjustedWeight);
    ar = _mm_add_pd(ar, _mm_mul_pd(w, sqLo));
    gb = _mm_add_pd(gb, _mm_mul_pd(w, sqHi));
  }
  // Unaligned stores, since the caller's array of doubles need not sit on a 16-byte boundary.
  _mm_storeu_pd(sums, ar);
  _mm_storeu_pd(sums + 2, gb);
}

// ColorDifference(median, item) for four items given by channel, in its
// operation order.
inline __m128 MedianDistance4(const __m128 m[4], __m128 a, __m128 r, __m128 g, __m128 b) {
  // The alpha gap shifts each channel difference, and the larger square of the shifted and
  // unshifted forms counts. With an opaque median the gap is 0 and the result is the plain sum of
  // squares.
  const __m128 alphas = _mm_sub_ps(a, m[0]);
  const __m128 br = _mm_sub_ps(m[1], r), bg = _mm_sub_ps(m[2], g), bb = _mm_sub_ps(m[3], b);
  const __m128 wr = _mm_add_ps(br, alphas), wg = _mm_add_ps(bg, alphas), wb = _mm_add_ps(bb, alphas);
  const __m128 dr = _mm_max_ps(_mm_mul_ps(br, br), _mm_mul_ps(wr, wr));
  const __m128 dg = _mm_max_ps(_mm_mul_ps(bg, bg), _mm_mul_ps(wg, wg));
  const __m128 db = _mm_max_ps(_mm_mul_ps(bb, bb), _mm_mul_ps(wb, wb));
  return _mm_add_ps(_mm_add_ps(dr, dg), db);
}

// Splits four packed colours into one register per channel, dividing by 255 where LoadColor uses
// the table. The mask leaves 0 to 255, so the signed conversion is exact.
inline __m128 MedianDistance4(const __m128 m[4], const GridHistogramItem* items) {
  const __m128i v = _mm_setr_epi32(static_cast<int>(items[0].rgb), static_cast<int>(items[1].rgb),
                                   static_cast<int>(items[2].rgb), static_cast<int>(items[3].rgb));
  const __m128i byte = _mm_set1_epi32(0xFF);
  const __m128 scale = _mm_set1_ps(255.0f);
  const __m128 r = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 16), byte)), scale);
  const __m128 g = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(_mm_srli_epi32(v, 8), byte)), scale);
  const __m128 b = _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(v, byte)), scale);
  return MedianDistance4(m, _mm_set1_ps(1.0f), r, g, b);
}

// (sqrt(1 + w) - 1) x sqrt(d) for a pair, the second root rounded to single.
inline __m128d ColorWeight2(__m128 d, __m128 onePlusW) {
  // The trip through single repeats the cast in ColorWeight; without it the product would keep
  // extra digits and could differ in its last bit.
  const __m128d spread = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_sqrt_pd(_mm_cvtps_pd(d))));
  return _mm_mul_pd(_mm_sub_pd(_mm_sqrt_pd(_mm_cvtps_pd(onePlusW)), _mm_set1_pd(1.0)), spread);
}

void ColorWeightsSse2(const GridHistogramItem* items, uint32_t count, const FloatPixel& median, float* weights) {
  const __m128 m[4] = {_mm_set1_ps(median.a), _mm_set1_ps(median.r), _mm_set1_ps(median.g), _mm_set1_ps(median.b)};
  const __m128 tiny = _mm_set1_ps(kSmallColourDistance), halfF = _mm_set1_ps(0.5f), one = _mm_set1_ps(1.0f);
  uint32_t i = 0;
  for (; i + 4 <= count; i += 4) {
    const GridHistogramItem* quad = items + i;
    __m128 d = MedianDistance4(m, quad);
    // Halves distances below the threshold and keeps the others, choosing by mask as Select does,
    // here in single precision.
    d = _mm_or_ps(_mm_and_ps(_mm_cmplt_ps(d, tiny), _mm_mul_ps(d, halfF)), _mm_andnot_ps(_mm_cmplt_ps(d, tiny), d));
    const __m128 onePlusW = _mm_add_ps(one, _mm_setr_ps(quad[0].adjustedWeight, quad[1].adjustedWeight,
                                                        quad[2].adjustedWeight, quad[3].adjustedWeight));
    const __m128 lo = _mm_cvtpd_ps(ColorWeight2(d, onePlusW));
    // The double roots take two items at a time, so the upper pair is moved down for a second
    // call.
    const __m128 hi = _mm_cvtpd_ps(ColorWeight2(_mm_movehl_ps(d, d), _mm_movehl_ps(onePlusW, onePlusW)));
    // Each conversion leaves its two results in the lower half; joining them restores item order.
    _mm_storeu_ps(weights + i, _mm_movelh_ps(lo, hi));
  }
  // Takes the one to three items left after the last full four: with a count of 10, items 8 and 9.
  for (; i < count; ++i) weights[i] = ColorWeight(median, ColorOf(items[i]), items[i].adjustedWeight);
}

}  // namespace

// Built on the first call and kept for the program's life, so the returned reference may be held.
const MedianCutKernels& Sse2MedianCutKernels() {
  static const MedianCutKernels kernels{AveragePixelsSse2, VarianceSumsSse2, ColorWeightsSse2};
  return kernels;
}

}  // namespace gifapi
