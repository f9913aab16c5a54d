#pragma once
// The forms of the float-map filters: the plain reference and the SSE2 and AVX2
// forms (chosen in quant_dispatch.cpp), so that tests can compare them.

#include <cstddef>
#include <cstdint>

namespace gifapi {

// One row of a five-point filter: out[i] combines cur[i-1], cur[i], cur[i+1]
// (clamped to the row) with up[i] and down[i].
using CrossRowFn = void (*)(const float* cur, const float* up, const float* down, float* out, ptrdiff_t width);

struct FloatMapKernels {
  CrossRowFn maxRow;
  CrossRowFn minRow;
  void (*transposedBoxBlur)(const float* src, float* dst, int32_t width, int32_t height);
};

const FloatMapKernels& ScalarFloatMapKernels();
// In builds with the fast forms only (see quant_dispatch.h).
const FloatMapKernels& Sse2FloatMapKernels();
const FloatMapKernels& Avx2FloatMapKernels();

// Runs `count` five-point filters one after the other from src to dst (two
// different maps) in a single pass: rows stream through three-row rings, so
// each intermediate map exists only as the few rows still needed. Gives
// exactly what the filters give one map at a time.
void CrossFilterChain(const CrossRowFn* stages, int count, const float* src, float* dst, int32_t width, int32_t height);

// The blur of one source row into column `row` of the transposed output,
// whose rows are `height` floats long. Shared by every form for its leftovers.
void TransposedBoxBlurRow(const float* s, int32_t width, float* dstColumn, int32_t height);

// The comparisons every form uses, operand order included, so that even
// signed zeros come out the same (these match SSE2's maxps/minps).
inline float PickMax(float a, float b) { return a > b ? a : b; }
inline float PickMin(float a, float b) { return a < b ? a : b; }

// One output of the five-point filters, combined in this order.
template <float (*Pick)(float, float)>
inline float CrossPickAt(const float* cur, const float* up, const float* down, ptrdiff_t width, ptrdiff_t i) {
  const ptrdiff_t l = i > 0 ? i - 1 : 0;
  const ptrdiff_t r = i + 1 < width ? i + 1 : width - 1;
  float m = Pick(cur[i], cur[l]);
  m = Pick(m, cur[r]);
  m = Pick(m, up[i]);
  return Pick(m, down[i]);
}

}  // namespace gifapi
