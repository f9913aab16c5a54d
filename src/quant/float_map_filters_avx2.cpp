// AVX2 forms of the float-map filters. Each lane does the same operations in
// the same order as the plain form, so the results are identical bit for bit.

#include <immintrin.h>

#include "common/aligned_buffer.h"
#include "quant/float_map_filters.h"

#define GIFAPI_AVX2 __attribute__((target("avx2")))

namespace gifapi {

namespace {

GIFAPI_AVX2 inline __m256 MaxV(__m256 a, __m256 b) { return _mm256_max_ps(a, b); }
GIFAPI_AVX2 inline __m256 MinV(__m256 a, __m256 b) { return _mm256_min_ps(a, b); }

template <float (*Pick)(float, float), __m256 (*PickV)(__m256, __m256)>
GIFAPI_AVX2 void Avx2CrossRow(const float* cur, const float* up, const float* down, float* out, ptrdiff_t w) {
  out[0] = CrossPickAt<Pick>(cur, up, down, w, 0);
  // Columns 1 .. w-2 have both row neighbours inside the row.
  ptrdiff_t i = 1;
  for (; i + 8 < w; i += 8) {
    __m256 m = PickV(_mm256_loadu_ps(cur + i), _mm256_loadu_ps(cur + i - 1));
    m = PickV(m, _mm256_loadu_ps(cur + i + 1));
    m = PickV(m, _mm256_loadu_ps(up + i));
    _mm256_storeu_ps(out + i, PickV(m, _mm256_loadu_ps(down + i)));
  }
  for (; i < w; ++i) out[i] = CrossPickAt<Pick>(cur, up, down, w, i);
}

// Eight rows of eight floats, transposed in place.
GIFAPI_AVX2 inline void Transpose8(__m256 v[8]) {
  __m256 t[8];
  for (int k = 0; k < 4; ++k) {
    t[2 * k] = _mm256_unpacklo_ps(v[2 * k], v[2 * k + 1]);
    t[2 * k + 1] = _mm256_unpackhi_ps(v[2 * k], v[2 * k + 1]);
  }
  __m256 u[8];
  for (int k = 0; k < 2; ++k) {
    const int b = 4 * k;
    u[b] = _mm256_shuffle_ps(t[b], t[b + 2], _MM_SHUFFLE(1, 0, 1, 0));
    u[b + 1] = _mm256_shuffle_ps(t[b], t[b + 2], _MM_SHUFFLE(3, 2, 3, 2));
    u[b + 2] = _mm256_shuffle_ps(t[b + 1], t[b + 3], _MM_SHUFFLE(1, 0, 1, 0));
    u[b + 3] = _mm256_shuffle_ps(t[b + 1], t[b + 3], _MM_SHUFFLE(3, 2, 3, 2));
  }
  for (int k = 0; k < 4; ++k) {
    v[k] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x20);
    v[k + 4] = _mm256_permute2f128_ps(u[k], u[k + 4], 0x31);
  }
}

// Eight source rows at once, one per lane: the rows are first transposed
// into `cols` (one vector per column), then the running sum runs on vectors
// and each step stores eight adjacent outputs.
GIFAPI_AVX2 void Avx2TransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  const ptrdiff_t w = width;
  const ptrdiff_t h = height;
  AlignedArray<float> colBuffer = AllocateAligned<float>(static_cast<size_t>(w) * 8 + 8);
  // 32-byte aligned vectors inside the 16-byte aligned block.
  float* colFloats = colBuffer.get() + ((reinterpret_cast<uintptr_t>(colBuffer.get()) / 16) & 1) * 4;
  __m256* cols = reinterpret_cast<__m256*>(colFloats);
  const __m256 three = _mm256_set1_ps(3.0f);
  const __m256 six = _mm256_set1_ps(6.0f);
  int32_t j = 0;
  for (; j + 8 <= height; j += 8) {
    const float* r0 = src + j * w;
    ptrdiff_t i = 0;
    for (; i + 8 <= w; i += 8) {
      __m256 v[8];
      for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(r0 + k * w + i);
      Transpose8(v);
      for (int k = 0; k < 8; ++k) cols[i + k] = v[k];
    }
    for (; i < w; ++i) {
      const float* c = r0 + i;
      cols[i] = _mm256_setr_ps(c[0], c[w], c[2 * w], c[3 * w], c[4 * w], c[5 * w], c[6 * w], c[7 * w]);
    }

    float* out = dst + j;
    const __m256 first = cols[0];
    const __m256 last = cols[w - 1];
    __m256 sum = _mm256_add_ps(_mm256_add_ps(_mm256_add_ps(_mm256_mul_ps(first, three), first), cols[1]), cols[2]);
    for (ptrdiff_t k = 0; k < 3; ++k) {
      sum = _mm256_add_ps(_mm256_sub_ps(sum, first), cols[k + 3]);
      _mm256_storeu_ps(out + k * h, _mm256_div_ps(sum, six));
    }
    for (ptrdiff_t k = 3; k < w - 3; ++k) {
      sum = _mm256_add_ps(_mm256_sub_ps(sum, cols[k - 3]), cols[k + 3]);
      _mm256_storeu_ps(out + k * h, _mm256_div_ps(sum, six));
    }
    for (ptrdiff_t k = w - 3; k < w; ++k) {
      sum = _mm256_add_ps(_mm256_sub_ps(sum, cols[k - 3]), last);
      _mm256_storeu_ps(out + k * h, _mm256_div_ps(sum, six));
    }
  }
  for (; j < height; ++j) TransposedBoxBlurRow(src + j * w, width, dst + j, height);
}

}  // namespace

const FloatMapKernels& Avx2FloatMapKernels() {
  static const FloatMapKernels kernels{Avx2CrossRow<PickMax, MaxV>, Avx2CrossRow<PickMin, MinV>, Avx2TransposedBoxBlur};
  return kernels;
}

}  // namespace gifapi
