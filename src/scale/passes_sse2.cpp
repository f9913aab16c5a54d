// SSE2 forms of the passes. They reproduce the plain forms' arithmetic lane
// for lane (same products, same saturation points, same order of sums), so
// their output bytes are identical.

#include <emmintrin.h>

#include <bit>

#include "scale/pass_arithmetic.h"
#include "scale/passes.h"
#include "scale/sse2_pass_parts.h"

namespace gifapi {

namespace {

using namespace sse2_pass;

// Four pixels' channels as floats, one pixel per register.
inline void Widen(__m128i px, __m128& p0, __m128& p1, __m128& p2, __m128& p3) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i lo = _mm_unpacklo_epi8(px, zero);
  const __m128i hi = _mm_unpackhi_epi8(px, zero);
  p0 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(lo, zero));
  p1 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(lo, zero));
  p2 = _mm_cvtepi32_ps(_mm_unpacklo_epi16(hi, zero));
  p3 = _mm_cvtepi32_ps(_mm_unpackhi_epi16(hi, zero));
}

// Clamps to 0..255 before the conversion (same integer as after it, see
// RoundFloat32), rounds with the default ties-to-even mode and packs.
inline __m128i RoundToInt(__m128 acc) {
  const __m128 clamped = _mm_min_ps(_mm_max_ps(acc, _mm_setzero_ps()), _mm_set1_ps(255.0f));
  return _mm_cvtps_epi32(clamped);
}

inline __m128i PackFloat32x4(__m128 a0, __m128 a1, __m128 a2, __m128 a3) {
  const __m128i lo = _mm_packs_epi32(RoundToInt(a0), RoundToInt(a1));
  const __m128i hi = _mm_packs_epi32(RoundToInt(a2), RoundToInt(a3));
  return _mm_packus_epi16(lo, hi);
}

// Groups x 4 adjacent columns at a time, each tap's weight in every lane.
template <int Groups>
inline void VerticalBlockFixed16(const uint32_t* p, ptrdiff_t stride, int32_t taps, const uint32_t* weights,
                                 uint32_t* out) {
  __m128i br[Groups], ga[Groups];
  for (int g = 0; g < Groups; ++g) br[g] = ga[g] = _mm_setzero_si128();
  for (int32_t t = 0; t < taps; ++t, p += stride) {
    const __m128i w = _mm_set1_epi32(static_cast<int32_t>(weights[t]));
    for (int g = 0; g < Groups; ++g) {
      __m128i b, a;
      SplitShifted(LoadPixels(p + 4 * g), b, a);
      br[g] = _mm_adds_epi16(br[g], _mm_mulhi_epi16(b, w));
      ga[g] = _mm_adds_epi16(ga[g], _mm_mulhi_epi16(a, w));
    }
  }
  for (int g = 0; g < Groups; ++g) StorePixels(out + 4 * g, FinishFixed16x4(br[g], ga[g]));
}

template <int Groups>
inline void VerticalBlockFloat32(const uint32_t* p, ptrdiff_t stride, int32_t taps, const uint32_t* weights,
                                 uint32_t* out) {
  __m128 acc[Groups][4];
  for (int g = 0; g < Groups; ++g)
    for (int i = 0; i < 4; ++i) acc[g][i] = _mm_setzero_ps();
  for (int32_t t = 0; t < taps; ++t, p += stride) {
    const __m128 w = _mm_set1_ps(std::bit_cast<float>(weights[t]));
    for (int g = 0; g < Groups; ++g) {
      __m128 px[4];
      Widen(LoadPixels(p + 4 * g), px[0], px[1], px[2], px[3]);
      for (int i = 0; i < 4; ++i) acc[g][i] = _mm_add_ps(acc[g][i], _mm_mul_ps(px[i], w));
    }
  }
  for (int g = 0; g < Groups; ++g) StorePixels(out + 4 * g, PackFloat32x4(acc[g][0], acc[g][1], acc[g][2], acc[g][3]));
}

// Four groups of four columns keep eight accumulators in registers on x86-64;
// the 32-bit unit has half the registers.
constexpr int kWideGroups = sizeof(void*) == 8 ? 4 : 2;
// A Float32 group needs four accumulators, so half as many groups.
constexpr int kWideGroupsFloat32 = kWideGroups / 2;

using VerticalBlockFn = void (*)(const uint32_t*, ptrdiff_t, int32_t, const uint32_t*, uint32_t*);

// Wide blocks, then blocks of four, then the last one to three columns one
// at a time: the source is never read past its width.
template <int WideGroups, VerticalBlockFn Wide, VerticalBlockFn Four,
          uint32_t (*Pixel)(const uint32_t*, ptrdiff_t, int32_t, const uint32_t*)>
void VerticalPass(const uint32_t* src, ptrdiff_t srcStridePixels, int32_t srcWidth, int32_t first, int32_t taps,
                  const uint32_t* weights, uint32_t* row) {
  const uint32_t* base = src + static_cast<ptrdiff_t>(first) * srcStridePixels;
  int32_t x = 0;
  for (; x + 4 * WideGroups <= srcWidth; x += 4 * WideGroups) Wide(base + x, srcStridePixels, taps, weights, row + x);
  for (; x + 4 <= srcWidth; x += 4) Four(base + x, srcStridePixels, taps, weights, row + x);
  for (; x < srcWidth; ++x) row[x] = Pixel(base + x, srcStridePixels, taps, weights);
}

void HorizontalPassFixed16(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst) {
  const uint32_t* weights = table.weights.data();
  for (int32_t k = 0; k < dstWidth;) k += HorizontalStepFixed16(row, table, k, dstWidth, weights, dst);
}

// N destination columns with the same tap count at once: each column's sum
// stays one chain in tap order, and N chains hide the add latency.
template <int N>
inline void HorizontalBlockFloat32(const uint32_t* row, const int32_t* first, int32_t taps, const uint32_t* weights,
                                   uint32_t* dst) {
  __m128 acc[N];
  for (int n = 0; n < N; ++n) acc[n] = _mm_setzero_ps();
  for (int32_t t = 0; t < taps; t += kTapGroup) {
    for (int n = 0; n < N; ++n) {
      const __m128 w = _mm_load_ps(reinterpret_cast<const float*>(weights + n * taps + t));
      __m128 p[4];
      Widen(LoadPixels(row + first[n] + t), p[0], p[1], p[2], p[3]);
      acc[n] = _mm_add_ps(acc[n], _mm_mul_ps(p[0], _mm_shuffle_ps(w, w, _MM_SHUFFLE(0, 0, 0, 0))));
      acc[n] = _mm_add_ps(acc[n], _mm_mul_ps(p[1], _mm_shuffle_ps(w, w, _MM_SHUFFLE(1, 1, 1, 1))));
      acc[n] = _mm_add_ps(acc[n], _mm_mul_ps(p[2], _mm_shuffle_ps(w, w, _MM_SHUFFLE(2, 2, 2, 2))));
      acc[n] = _mm_add_ps(acc[n], _mm_mul_ps(p[3], _mm_shuffle_ps(w, w, _MM_SHUFFLE(3, 3, 3, 3))));
    }
  }
  for (int n = 0; n < N; ++n) {
    const __m128i words = _mm_packs_epi32(RoundToInt(acc[n]), _mm_setzero_si128());
    dst[n] = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(words, words)));
  }
}

void HorizontalPassFloat32(const uint32_t* row, const AxisTable& table, int32_t dstWidth, uint32_t* dst) {
  const uint32_t* weights = table.weights.data();
  const int32_t* first = table.first.data();
  const int32_t* taps = table.taps.data();
  int32_t k = 0;
  while (k < dstWidth) {
    const int32_t g = taps[k];
    if (k + 4 <= dstWidth && taps[k + 1] == g && taps[k + 2] == g && taps[k + 3] == g) {
      HorizontalBlockFloat32<4>(row, first + k, g, weights, dst + k);
      weights += 4 * g;
      k += 4;
    } else {
      HorizontalBlockFloat32<1>(row, first + k, g, weights, dst + k);
      weights += g;
      k += 1;
    }
  }
}

}  // namespace

const PassKernels& Sse2PassKernels() {
  static const PassKernels kernels{
      VerticalPass<kWideGroupsFloat32, VerticalBlockFloat32<kWideGroupsFloat32>, VerticalBlockFloat32<1>,
                   VerticalPixelFloat32>,
      VerticalPass<kWideGroups, VerticalBlockFixed16<kWideGroups>, VerticalBlockFixed16<1>, VerticalPixelFixed16>,
      HorizontalPassFloat32, HorizontalPassFixed16};
  return kernels;
}

}  // namespace gifapi
