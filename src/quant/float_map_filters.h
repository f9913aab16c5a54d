#pragma once
// The forms of the float-map filters (plain reference and, where built, SSE2),
// so that the public filters pick one once and tests can compare them.

#include <cstddef>
#include <cstdint>

namespace gifapi {

struct FloatMapKernels {
  void (*maxFilter3)(const float* src, float* dst, int32_t width, int32_t height);
  void (*minFilter3)(const float* src, float* dst, int32_t width, int32_t height);
  void (*transposedBoxBlur)(const float* src, float* dst, int32_t width, int32_t height);
};

const FloatMapKernels& ScalarFloatMapKernels();
#if GIFAPI_HAVE_SSE2
const FloatMapKernels& Sse2FloatMapKernels();
#endif

// The blur of one source row into column `row` of the transposed output,
// whose rows are `height` floats long. Shared by every form for its leftovers.
void TransposedBoxBlurRow(const float* s, int32_t width, float* dstColumn, int32_t height);

// The comparisons every form uses, operand order included, so that even
// signed zeros come out the same (these match SSE2's maxps/minps).
inline float PickMax(float a, float b) { return a > b ? a : b; }
inline float PickMin(float a, float b) { return a < b ? a : b; }

// One output of the five-point filters: the pixel, its row neighbours and the
// pixels above and below, each clamped to the map, combined in this order.
template <float (*Pick)(float, float)>
inline float CrossPickAt(const float* cur, const float* up, const float* down, ptrdiff_t width, ptrdiff_t i) {
  const ptrdiff_t l = i > 0 ? i - 1 : 0;
  const ptrdiff_t r = i + 1 < width ? i + 1 : width - 1;
  float m = Pick(cur[i], cur[l]);
  m = Pick(m, cur[r]);
  m = Pick(m, up[i]);
  return Pick(m, down[i]);
}

// The rows a five-point filter reads for row j.
struct CrossRows {
  const float* cur;
  const float* up;
  const float* down;
  CrossRows(const float* src, ptrdiff_t width, int32_t height, int32_t j)
      : cur(src + j * width),
        up(src + (j > 0 ? j - 1 : 0) * width),
        down(src + (j + 1 < height ? j + 1 : height - 1) * width) {}
};

}  // namespace gifapi
