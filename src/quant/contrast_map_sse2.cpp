// SSE2 forms of the contrast-pass row kernels: four columns at once, each
// lane doing the plain form's operations in the same order.

#include <emmintrin.h>

#include "quant/contrast_kernels.h"

namespace gifapi {

namespace {

void Sse2ConvertRow(const uint32_t* px, ptrdiff_t width, const PlanarRow& row) {
  float* a = row.c[0] + 1;
  float* r = row.c[1] + 1;
  float* g = row.c[2] + 1;
  float* b = row.c[3] + 1;
  const __m128i byteMask = _mm_set1_epi32(0xFF);
  const __m128 max = _mm_set1_ps(255.0f);
  // The mask drops the channels above the wanted byte. For 0x80FF4000 shifted right by 8 it leaves
  // 0x40, so green is 64 / 255, about 0.251, and about 0.126 once multiplied by alpha.
  auto unit = [&](__m128i bytes) { return _mm_div_ps(_mm_cvtepi32_ps(_mm_and_si128(bytes, byteMask)), max); };
  ptrdiff_t i = 0;
  for (; i + 4 <= width; i += 4) {
    const __m128i p = _mm_loadu_si128(reinterpret_cast<const __m128i*>(px + i));
    const __m128 alpha = unit(_mm_srli_epi32(p, 24));
    _mm_storeu_ps(a + i, alpha);
    _mm_storeu_ps(r + i, _mm_mul_ps(unit(_mm_srli_epi32(p, 16)), alpha));
    _mm_storeu_ps(g + i, _mm_mul_ps(unit(_mm_srli_epi32(p, 8)), alpha));
    _mm_storeu_ps(b + i, _mm_mul_ps(unit(p), alpha));
  }
  // One to three pixels remain. The pointers step back one float because the plain form skips the
  // left padding column itself: for width 10 it starts at pixel 8, plane column 9.
  if (i < width)
    ScalarContrastKernels().convertRow(px + i, width - i, PlanarRow{{a + i - 1, r + i - 1, g + i - 1, b + i - 1}});
}

void Sse2ContrastRow(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t width, float* noise,
                     float* edges) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 two = _mm_set1_ps(2.0f);
  const __m128 half = _mm_set1_ps(0.5f);
  const __m128 one = _mm_set1_ps(1.0f);
  auto secondDifference = [&](__m128 before, __m128 after, __m128 centre) {
    return _mm_and_ps(_mm_sub_ps(_mm_add_ps(before, after), _mm_mul_ps(two, centre)), absMask);
  };
  ptrdiff_t x = 0;
  for (; x + 4 <= width; x += 4) {
    const ptrdiff_t i = x + 1;
    __m128 horizontal = _mm_setzero_ps();
    __m128 vertical = _mm_setzero_ps();
    for (int c = 0; c < 4; ++c) {
      const float* cc = cur.c[c];
      const __m128 centre = _mm_loadu_ps(cc + i);
      // Columns start at 1 and the neighbours lie one float to each side, so these loads cannot
      // all be aligned. The furthest float read is the right end copy.
      horizontal = _mm_max_ps(horizontal, secondDifference(_mm_loadu_ps(cc + i - 1), _mm_loadu_ps(cc + i + 1), centre));
      vertical = _mm_max_ps(vertical, secondDifference(_mm_loadu_ps(up.c[c] + i), _mm_loadu_ps(down.c[c] + i), centre));
    }
    const __m128 edge = _mm_max_ps(horizontal, vertical);
    // For a lane with horizontal 0.2 and vertical 0.6, z is 0.6 - 0.2 = 0.4, so the noise is
    // 0.6^4, about 0.13, and edges gets 0.4.
    __m128 z = _mm_sub_ps(edge, _mm_mul_ps(_mm_and_ps(_mm_sub_ps(horizontal, vertical), absMask), half));
    z = _mm_max_ps(z, _mm_min_ps(horizontal, vertical));
    const __m128 weight = _mm_sub_ps(one, z);
    // Squaring twice groups the fourth power as the plain form does; multiplying one factor at a
    // time could round differently.
    const __m128 square = _mm_mul_ps(weight, weight);
    _mm_storeu_ps(noise + x, _mm_mul_ps(square, square));
    if (edges) _mm_storeu_ps(edges + x, _mm_sub_ps(one, edge));
  }
  // The leftover columns must go through the same formula, or the map would depend on where the
  // groups of four end.
  for (; x < width; ++x) ContrastAt(up, cur, down, x, noise, edges);
}

}  // namespace

const ContrastKernels& Sse2ContrastKernels() {
  static const ContrastKernels kernels{Sse2ConvertRow, Sse2ContrastRow};
  return kernels;
}

}  // namespace gifapi
