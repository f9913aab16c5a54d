#include "quant/float_map_filters.h"

#include "quant/histogram.h"

namespace gifapi {

namespace {

template <float (*Pick)(float, float)>
void CrossFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  const ptrdiff_t w = width;
  for (int32_t j = 0; j < height; ++j) {
    const CrossRows rows(src, w, height, j);
    float* out = dst + j * w;
    for (ptrdiff_t i = 0; i < w; ++i) out[i] = CrossPickAt<Pick>(rows.cur, rows.up, rows.down, w, i);
  }
}

void ScalarMaxFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  CrossFilter3<PickMax>(src, dst, width, height);
}

void ScalarMinFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  CrossFilter3<PickMin>(src, dst, width, height);
}

void ScalarTransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  for (int32_t j = 0; j < height; ++j) TransposedBoxBlurRow(src + ptrdiff_t{j} * width, width, dst + j, height);
}

const FloatMapKernels& ChosenKernels() {
#if GIFAPI_HAVE_SSE2
  static const FloatMapKernels& kernels = Sse2FloatMapKernels();
#else
  static const FloatMapKernels& kernels = ScalarFloatMapKernels();
#endif
  return kernels;
}

}  // namespace

// Mean of the six values i-2 .. i+3, ends clamped; the running sum is kept in
// single precision in exactly this order.
void TransposedBoxBlurRow(const float* s, int32_t width, float* dstColumn, int32_t height) {
  const ptrdiff_t h = height;
  float sum = s[0] * 3.0f + s[0] + s[1] + s[2];
  for (int32_t i = 0; i < 3; ++i) {
    sum = sum - s[0] + s[i + 3];
    dstColumn[i * h] = sum / 6.0f;
  }
  for (int32_t i = 3; i < width - 3; ++i) {
    sum = sum - s[i - 3] + s[i + 3];
    dstColumn[i * h] = sum / 6.0f;
  }
  for (int32_t i = width - 3; i < width; ++i) {
    sum = sum - s[i - 3] + s[width - 1];
    dstColumn[i * h] = sum / 6.0f;
  }
}

const FloatMapKernels& ScalarFloatMapKernels() {
  static const FloatMapKernels kernels{ScalarMaxFilter3, ScalarMinFilter3, ScalarTransposedBoxBlur};
  return kernels;
}

void MaxFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  ChosenKernels().maxFilter3(src, dst, width, height);
}

void MinFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  ChosenKernels().minFilter3(src, dst, width, height);
}

void TransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  ChosenKernels().transposedBoxBlur(src, dst, width, height);
}

}  // namespace gifapi
