// SSE2 forms of the float-map filters. Each lane does the same operations in
// the same order as the plain form, so the results are identical bit for bit.

#include <emmintrin.h>

#include "common/aligned_buffer.h"
#include "quant/float_map_filters.h"

namespace gifapi {

namespace {

template <float (*Pick)(float, float), __m128 (*PickV)(__m128, __m128)>
void Sse2CrossRow(const float* cur, const float* up, const float* down, float* out, ptrdiff_t w) {
  out[0] = CrossPickAt<Pick>(cur, up, down, w, 0);
  // Columns 1 .. w-2 have both row neighbours inside the row.
  ptrdiff_t i = 1;
  for (; i + 4 < w; i += 4) {
    __m128 m = PickV(_mm_loadu_ps(cur + i), _mm_loadu_ps(cur + i - 1));
    m = PickV(m, _mm_loadu_ps(cur + i + 1));
    m = PickV(m, _mm_loadu_ps(up + i));
    _mm_storeu_ps(out + i, PickV(m, _mm_loadu_ps(down + i)));
  }
  for (; i < w; ++i) out[i] = CrossPickAt<Pick>(cur, up, down, w, i);
}

__m128 MaxV(__m128 a, __m128 b) { return _mm_max_ps(a, b); }
__m128 MinV(__m128 a, __m128 b) { return _mm_min_ps(a, b); }

// Four source rows at once, one per lane: the rows are first transposed into
// `cols` (one vector per column), then the running sum runs on vectors and
// each step stores four adjacent outputs.
void Sse2TransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  const ptrdiff_t w = width;
  const ptrdiff_t h = height;
  AlignedArray<float> colBuffer = AllocateAligned<float>(static_cast<size_t>(w) * 4);
  __m128* cols = reinterpret_cast<__m128*>(colBuffer.get());
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 six = _mm_set1_ps(6.0f);
  int32_t j = 0;
  for (; j + 4 <= height; j += 4) {
    const float* r0 = src + j * w;
    const float* r1 = r0 + w;
    const float* r2 = r1 + w;
    const float* r3 = r2 + w;
    ptrdiff_t i = 0;
    for (; i + 4 <= w; i += 4) {
      __m128 a = _mm_loadu_ps(r0 + i), b = _mm_loadu_ps(r1 + i);
      __m128 c = _mm_loadu_ps(r2 + i), d = _mm_loadu_ps(r3 + i);
      _MM_TRANSPOSE4_PS(a, b, c, d);
      cols[i] = a;
      cols[i + 1] = b;
      cols[i + 2] = c;
      cols[i + 3] = d;
    }
    for (; i < w; ++i) cols[i] = _mm_setr_ps(r0[i], r1[i], r2[i], r3[i]);

    float* out = dst + j;
    const __m128 first = cols[0];
    const __m128 last = cols[w - 1];
    __m128 sum = _mm_add_ps(_mm_add_ps(_mm_add_ps(_mm_mul_ps(first, three), first), cols[1]), cols[2]);
    for (ptrdiff_t k = 0; k < 3; ++k) {
      sum = _mm_add_ps(_mm_sub_ps(sum, first), cols[k + 3]);
      _mm_storeu_ps(out + k * h, _mm_div_ps(sum, six));
    }
    for (ptrdiff_t k = 3; k < w - 3; ++k) {
      sum = _mm_add_ps(_mm_sub_ps(sum, cols[k - 3]), cols[k + 3]);
      _mm_storeu_ps(out + k * h, _mm_div_ps(sum, six));
    }
    for (ptrdiff_t k = w - 3; k < w; ++k) {
      sum = _mm_add_ps(_mm_sub_ps(sum, cols[k - 3]), last);
      _mm_storeu_ps(out + k * h, _mm_div_ps(sum, six));
    }
  }
  for (; j < height; ++j) TransposedBoxBlurRow(src + j * w, width, dst + j, height);
}

}  // namespace

const FloatMapKernels& Sse2FloatMapKernels() {
  static const FloatMapKernels kernels{Sse2CrossRow<PickMax, MaxV>, Sse2CrossRow<PickMin, MinV>, Sse2TransposedBoxBlur};
  return kernels;
}

}  // namespace gifapi
