#pragma once
// The Fixed16 building blocks of the 128-bit passes, shared by the SSE2 and
// AVX2 forms (which runs them on its leftovers) so both sum alike.

#include <emmintrin.h>

#include <cstdint>

#include "scale/axis_table.h"
#include "scale/pass_arithmetic.h"

namespace gifapi::sse2_pass {

// Four pixels as channel values v << 7 in 16-bit lanes: B and R in one
// register, G and A in the other, pixel i in lanes 2i and 2i+1 of both. This
// matches a Fixed16 cell, which holds its weight in both halves.
inline void SplitShifted(__m128i px, __m128i& br, __m128i& ga) {
  constexpr int32_t kChannel = 0xFF << kFixed16InputShift;
  const __m128i mask = _mm_set1_epi32(kChannel | kChannel << 16);
  br = _mm_and_si128(_mm_slli_epi32(px, kFixed16InputShift), mask);
  ga = _mm_and_si128(_mm_srli_epi32(px, 8 - kFixed16InputShift), mask);
}

// (sum + kFixed16Half) >> kFixed16FractionBits clamped to 0..255, back into four B, G, R, A pixels.
inline __m128i FinishFixed16x4(__m128i br, __m128i ga) {
  const __m128i half = _mm_set1_epi16(kFixed16Half);
  br = _mm_srai_epi16(_mm_adds_epi16(br, half), kFixed16FractionBits);
  ga = _mm_srai_epi16(_mm_adds_epi16(ga, half), kFixed16FractionBits);
  const __m128i bytes = _mm_packus_epi16(br, ga);  // B R pairs, then G A pairs
  return _mm_unpacklo_epi8(bytes, _mm_srli_si128(bytes, 8));
}

inline __m128i LoadPixels(const uint32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void StorePixels(uint32_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Four taps per step: 32-bit lane j of a column's sums holds the taps at
// positions = j (mod 4), for B and R in one register and G and A in the other.
inline void HorizontalSumsFixed16(const uint32_t* pixels, int32_t taps, const uint32_t* weights, __m128i& brSum,
                                  __m128i& gaSum) {
  brSum = gaSum = _mm_setzero_si128();
  for (int32_t t = 0; t < taps; t += kTapGroup) {
    const __m128i w = _mm_load_si128(reinterpret_cast<const __m128i*>(weights + t));
    __m128i br, ga;
    SplitShifted(LoadPixels(pixels + t), br, ga);
    brSum = _mm_adds_epi16(brSum, _mm_mulhi_epi16(br, w));
    gaSum = _mm_adds_epi16(gaSum, _mm_mulhi_epi16(ga, w));
  }
}

// Lanes [s0+s2, s1+s3] of B/R, then of G/A, each addition saturating.
inline __m128i PairSums(__m128i brSum, __m128i gaSum) {
  return _mm_adds_epi16(_mm_unpacklo_epi64(brSum, gaSum), _mm_unpackhi_epi64(brSum, gaSum));
}

// Four columns of equal length `taps` from `first`, sharing one transposed
// finish.
inline __m128i HorizontalFourFixed16(const uint32_t* row, const int32_t* first, int32_t taps, const uint32_t* weights) {
  __m128i pairs[4];
  for (int n = 0; n < 4; ++n) {
    __m128i br, ga;
    HorizontalSumsFixed16(row + first[n], taps, weights + n * taps, br, ga);
    pairs[n] = PairSums(br, ga);
  }
  const __m128i c01lo = _mm_unpacklo_epi32(pairs[0], pairs[1]), c01hi = _mm_unpackhi_epi32(pairs[0], pairs[1]);
  const __m128i c23lo = _mm_unpacklo_epi32(pairs[2], pairs[3]), c23hi = _mm_unpackhi_epi32(pairs[2], pairs[3]);
  // (s0 + s2) + (s1 + s3) for the four columns.
  const __m128i br = _mm_adds_epi16(_mm_unpacklo_epi64(c01lo, c23lo), _mm_unpackhi_epi64(c01lo, c23lo));
  const __m128i ga = _mm_adds_epi16(_mm_unpacklo_epi64(c01hi, c23hi), _mm_unpackhi_epi64(c01hi, c23hi));
  return FinishFixed16x4(br, ga);
}

inline uint32_t HorizontalPixelFixed16(const uint32_t* pixels, int32_t taps, const uint32_t* weights) {
  __m128i br, ga;
  HorizontalSumsFixed16(pixels, taps, weights, br, ga);
  const __m128i pairs = PairSums(br, ga);
  __m128i total = _mm_adds_epi16(pairs, _mm_shuffle_epi32(pairs, _MM_SHUFFLE(2, 3, 0, 1)));
  total = _mm_srai_epi16(_mm_adds_epi16(total, _mm_set1_epi16(kFixed16Half)), kFixed16FractionBits);
  // 16-bit lanes B R . . G A . .  ->  B G R A
  const __m128i bgra = _mm_unpacklo_epi16(total, _mm_shuffle_epi32(total, _MM_SHUFFLE(2, 2, 2, 2)));
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(bgra, bgra)));
}

// Destination column k, or k .. k+3 where four neighbours have the same
// length; `weights` (column k's cells) moves past them. Returns the columns
// done.
inline int32_t HorizontalStepFixed16(const uint32_t* row, const AxisTable& table, int32_t k, int32_t dstWidth,
                                     const uint32_t*& weights, uint32_t* dst) {
  const int32_t* taps = table.taps.data();
  const int32_t g = taps[k];
  if (k + 4 <= dstWidth && taps[k + 1] == g && taps[k + 2] == g && taps[k + 3] == g) {
    StorePixels(dst + k, HorizontalFourFixed16(row, table.first.data() + k, g, weights));
    weights += 4 * g;
    return 4;
  }
  dst[k] = HorizontalPixelFixed16(row + table.first[k], g, weights);
  weights += g;
  return 1;
}

}  // namespace gifapi::sse2_pass
