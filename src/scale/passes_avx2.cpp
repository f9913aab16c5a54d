// AVX2 forms of the Fixed16 passes, for processors that have it. Each 128-bit
// half of a register does exactly what the SSE2 form does in one register
// (same products, saturation points and order of sums), so the bytes are the
// plain form's. The Float32 passes keep their SSE2 form.

#include <immintrin.h>

#include "scale/pass_arithmetic.h"
#include "scale/passes.h"
#include "scale/sse2_pass_parts.h"

#define GIFAPI_AVX2 __attribute__((target("avx2")))

namespace gifapi {

namespace {

GIFAPI_AVX2 inline __m256i Load8(const uint32_t* p) { return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)); }

// Two four-pixel groups, the low half from `lo` and the high half from `hi`.
GIFAPI_AVX2 inline __m256i LoadTwo(const uint32_t* lo, const uint32_t* hi) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(sse2_pass::LoadPixels(lo)), sse2_pass::LoadPixels(hi), 1);
}

// sse2_pass::SplitShifted on each half.
GIFAPI_AVX2 inline void SplitShifted8(__m256i px, __m256i& br, __m256i& ga) {
  constexpr int32_t kChannel = 0xFF << kFixed16InputShift;
  const __m256i mask = _mm256_set1_epi32(kChannel | kChannel << 16);
  br = _mm256_and_si256(_mm256_slli_epi32(px, kFixed16InputShift), mask);
  ga = _mm256_and_si256(_mm256_srli_epi32(px, 8 - kFixed16InputShift), mask);
}

// sse2_pass::FinishFixed16x4 on each half: eight B, G, R, A pixels.
GIFAPI_AVX2 inline __m256i FinishFixed16x8(__m256i br, __m256i ga) {
  const __m256i half = _mm256_set1_epi16(kFixed16Half);
  br = _mm256_srai_epi16(_mm256_adds_epi16(br, half), kFixed16FractionBits);
  ga = _mm256_srai_epi16(_mm256_adds_epi16(ga, half), kFixed16FractionBits);
  const __m256i bytes = _mm256_packus_epi16(br, ga);
  return _mm256_unpacklo_epi8(bytes, _mm256_srli_si256(bytes, 8));
}

// Groups x 8 adjacent columns, each tap's weight in every lane.
template <int Groups>
GIFAPI_AVX2 inline void VerticalBlockFixed16(const uint32_t* p, ptrdiff_t stride, int32_t taps, const uint32_t* weights,
                                             uint32_t* out) {
  __m256i br[Groups], ga[Groups];
  for (int g = 0; g < Groups; ++g) br[g] = ga[g] = _mm256_setzero_si256();
  for (int32_t t = 0; t < taps; ++t, p += stride) {
    const __m256i w = _mm256_set1_epi32(static_cast<int32_t>(weights[t]));
    for (int g = 0; g < Groups; ++g) {
      __m256i b, a;
      SplitShifted8(Load8(p + 8 * g), b, a);
      br[g] = _mm256_adds_epi16(br[g], _mm256_mulhi_epi16(b, w));
      ga[g] = _mm256_adds_epi16(ga[g], _mm256_mulhi_epi16(a, w));
    }
  }
  for (int g = 0; g < Groups; ++g)
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 8 * g), FinishFixed16x8(br[g], ga[g]));
}

// 32 columns a block keep eight accumulators in the sixteen registers.
constexpr int kWideGroups = 4;

GIFAPI_AVX2 void VerticalPassFixed16(const uint32_t* src, ptrdiff_t srcStridePixels, int32_t srcWidth, int32_t first,
                                     int32_t taps, const uint32_t* weights, uint32_t* row) {
  const uint32_t* base = src + static_cast<ptrdiff_t>(first) * srcStridePixels;
  int32_t x = 0;
  for (; x + 8 * kWideGroups <= srcWidth; x += 8 * kWideGroups)
    VerticalBlockFixed16<kWideGroups>(base + x, srcStridePixels, taps, weights, row + x);
  for (; x + 8 <= srcWidth; x += 8) VerticalBlockFixed16<1>(base + x, srcStridePixels, taps, weights, row + x);
  for (; x < srcWidth; ++x) row[x] = VerticalPixelFixed16(base + x, srcStridePixels, taps, weights);
}

// sse2_pass::HorizontalFourFixed16 for columns 0..3 in the low halves and
// 4..7 in the high halves, all of length `taps`.
GIFAPI_AVX2 inline __m256i HorizontalEightFixed16(const uint32_t* row, const int32_t* first, int32_t taps,
                                                  const uint32_t* weights) {
  __m256i pairs[4];
  for (int n = 0; n < 4; ++n) {
    const uint32_t* lo = row + first[n];
    const uint32_t* hi = row + first[n + 4];
    const uint32_t* wLo = weights + n * taps;
    const uint32_t* wHi = weights + (n + 4) * taps;
    __m256i brSum = _mm256_setzero_si256(), gaSum = _mm256_setzero_si256();
    for (int32_t t = 0; t < taps; t += kTapGroup) {
      const __m256i w = LoadTwo(wLo + t, wHi + t);
      __m256i br, ga;
      SplitShifted8(LoadTwo(lo + t, hi + t), br, ga);
      brSum = _mm256_adds_epi16(brSum, _mm256_mulhi_epi16(br, w));
      gaSum = _mm256_adds_epi16(gaSum, _mm256_mulhi_epi16(ga, w));
    }
    pairs[n] = _mm256_adds_epi16(_mm256_unpacklo_epi64(brSum, gaSum), _mm256_unpackhi_epi64(brSum, gaSum));
  }
  const __m256i c01lo = _mm256_unpacklo_epi32(pairs[0], pairs[1]), c01hi = _mm256_unpackhi_epi32(pairs[0], pairs[1]);
  const __m256i c23lo = _mm256_unpacklo_epi32(pairs[2], pairs[3]), c23hi = _mm256_unpackhi_epi32(pairs[2], pairs[3]);
  const __m256i br = _mm256_adds_epi16(_mm256_unpacklo_epi64(c01lo, c23lo), _mm256_unpackhi_epi64(c01lo, c23lo));
  const __m256i ga = _mm256_adds_epi16(_mm256_unpacklo_epi64(c01hi, c23hi), _mm256_unpackhi_epi64(c01hi, c23hi));
  return FinishFixed16x8(br, ga);
}

GIFAPI_AVX2 void HorizontalPassFixed16(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst) {
  const uint32_t* weights = table.weights.data();
  const int32_t* first = table.first.data();
  const int32_t* taps = table.taps.data();
  int32_t k = 0;
  while (k < dstWidth) {
    const int32_t g = taps[k];
    bool equal = k + 8 <= dstWidth;
    for (int n = 1; equal && n < 8; ++n) equal = taps[k + n] == g;
    if (!equal) {
      k += sse2_pass::HorizontalStepFixed16(row, table, k, dstWidth, weights, dst);
      continue;
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst + k), HorizontalEightFixed16(row, first + k, g, weights));
    weights += 8 * g;
    k += 8;
  }
}

}  // namespace

const PassKernels& Avx2PassKernels() {
  static const PassKernels kernels{Sse2PassKernels().verticalFloat32, VerticalPassFixed16,
                                   Sse2PassKernels().horizontalFloat32, HorizontalPassFixed16};
  return kernels;
}

}  // namespace gifapi
