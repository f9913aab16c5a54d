// AVX2 forms of the contrast-pass row kernels: eight columns at once, each
// lane doing the plain form's operations in the same order.

#include <immintrin.h>

#include "quant/contrast_kernels.h"

// Only functions carrying this attribute are compiled for AVX2, so each one using these intrinsics
// needs it.
#define GIFAPI_AVX2 __attribute__((target("avx2")))

namespace gifapi {

namespace {

// Byte 0 of each lane, as a fraction of 255.
GIFAPI_AVX2 inline __m256 Unit(__m256i bytes) {
  // Divides instead of multiplying by a reciprocal, so that each lane rounds exactly like the
  // plain form's table of i / 255.
  return _mm256_div_ps(_mm256_cvtepi32_ps(_mm256_and_si256(bytes, _mm256_set1_epi32(0xFF))), _mm256_set1_ps(255.0f));
}

GIFAPI_AVX2 inline __m256 SecondDifference(__m256 before, __m256 after, __m256 centre) {
  // Clearing the sign bit gives the absolute value.
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  return _mm256_and_ps(_mm256_sub_ps(_mm256_add_ps(before, after), _mm256_mul_ps(_mm256_set1_ps(2.0f), centre)),
                       absMask);
}

GIFAPI_AVX2 void Avx2ConvertRow(const uint32_t* px, ptrdiff_t width, const PlanarRow& row) {
  float* a = row.c[0] + 1;
  float* r = row.c[1] + 1;
  float* g = row.c[2] + 1;
  float* b = row.c[3] + 1;
  ptrdiff_t i = 0;
  for (; i + 8 <= width; i += 8) {
    const __m256i p = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(px + i));
    const __m256 alpha = Unit(_mm256_srli_epi32(p, 24));
    _mm256_storeu_ps(a + i, alpha);
    _mm256_storeu_ps(r + i, _mm256_mul_ps(Unit(_mm256_srli_epi32(p, 16)), alpha));
    _mm256_storeu_ps(g + i, _mm256_mul_ps(Unit(_mm256_srli_epi32(p, 8)), alpha));
    _mm256_storeu_ps(b + i, _mm256_mul_ps(Unit(p), alpha));
  }
  // The plain form writes from one past the pointers it is given, hence the - 1. For width 19, two
  // groups fill pixels 0 to 15 and the last three go to plane columns 17 to 19.
  if (i < width)
    ScalarContrastKernels().convertRow(px + i, width - i, PlanarRow{{a + i - 1, r + i - 1, g + i - 1, b + i - 1}});
}

GIFAPI_AVX2 void Avx2ContrastRow(const PlanarRow& up, const PlanarRow& cur, const PlanarRow& down, ptrdiff_t width,
                                 float* noise, float* edges) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 half = _mm256_set1_ps(0.5f);
  const __m256 one = _mm256_set1_ps(1.0f);
  ptrdiff_t x = 0;
  for (; x + 8 <= width; x += 8) {
    const ptrdiff_t i = x + 1;
    __m256 horizontal = _mm256_setzero_ps();
    __m256 vertical = _mm256_setzero_ps();
    for (int c = 0; c < 4; ++c) {
      const float* cc = cur.c[c];
      const __m256 centre = _mm256_loadu_ps(cc + i);
      // The left and right neighbours are the same eight columns loaded one float lower and
      // higher. The last full group reads at most column width + 1, the end copy, so the padding
      // must be filled before this runs.
      horizontal =
          _mm256_max_ps(horizontal, SecondDifference(_mm256_loadu_ps(cc + i - 1), _mm256_loadu_ps(cc + i + 1), centre));
      vertical = _mm256_max_ps(vertical,
                               SecondDifference(_mm256_loadu_ps(up.c[c] + i), _mm256_loadu_ps(down.c[c] + i), centre));
    }
    const __m256 edge = _mm256_max_ps(horizontal, vertical);
    __m256 z = _mm256_sub_ps(edge, _mm256_mul_ps(_mm256_and_ps(_mm256_sub_ps(horizontal, vertical), absMask), half));
    z = _mm256_max_ps(z, _mm256_min_ps(horizontal, vertical));
    const __m256 weight = _mm256_sub_ps(one, z);
    const __m256 square = _mm256_mul_ps(weight, weight);
    _mm256_storeu_ps(noise + x, _mm256_mul_ps(square, square));
    // The weight map passes null here, since it needs only the noise.
    if (edges) _mm256_storeu_ps(edges + x, _mm256_sub_ps(one, edge));
  }
  // Up to seven leftover columns, or a whole row narrower than eight, take the one-column form,
  // which still reads real neighbours from the full row.
  for (; x < width; ++x) ContrastAt(up, cur, down, x, noise, edges);
}

}  // namespace

const ContrastKernels& Avx2ContrastKernels() {
  // Fetching this table needs no AVX2, but calling its entries requires a processor that has it.
  static const ContrastKernels kernels{Avx2ConvertRow, Avx2ContrastRow};
  return kernels;
}

}  // namespace gifapi
