/*
 * Runs five-point max and min filters and a transposing six-wide blur over float maps. The public
 * filters fetch their kernels from ActiveQuantKernels() at each call; max and min then go through
 * CrossFilterChain as one-stage chains, while the blur calls its kernel directly. ChainRunner lets
 * several cross filters share one pass over the rows.
 */
#include "quant/float_map_filters.h"

#include <vector>

#include "quant/histogram.h"
#include "quant/quant_dispatch.h"

namespace gifapi {

namespace {

template <float (*Pick)(float, float)>
void ScalarCrossRow(const float* cur, const float* up, const float* down, float* out, ptrdiff_t width) {
  for (ptrdiff_t i = 0; i < width; ++i) out[i] = CrossPickAt<Pick>(cur, up, down, width, i);
}

void ScalarTransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  for (int32_t j = 0; j < height; ++j) TransposedBoxBlurRow(src + ptrdiff_t{j} * width, width, dst + j, height);
}

// Produces the rows of every stage in order; stage k computes its row r as
// soon as its input has row r + 1 (or the last row).
class ChainRunner {
 public:
  // Only the count - 1 intermediate maps need rings; a single stage writes straight to dst.
  ChainRunner(const CrossRowFn* stages, int count, const float* src, float* dst, int32_t width, int32_t height)
      : stages_(stages),
        count_(count),
        src_(src),
        dst_(dst),
        width_(width),
        height_(height),
        rings_(static_cast<size_t>(count - 1) * 3 * static_cast<size_t>(width)),
        done_(static_cast<size_t>(count), 0) {}

  void Run() {
    for (int32_t r = 0; r < height_; ++r) Ensure(count_ - 1, r);
  }

 private:
  // Row r sits in slot r % 3, so rows r - 1, r and r + 1 never collide: row 4 overwrites row 1,
  // which row 3 no longer needs.
  const float* Input(int k, int32_t r) const {
    return k == 0 ? src_ + r * width_ : rings_.data() + ((k - 1) * 3 + r % 3) * width_;
  }
  float* Output(int k, int32_t r) {
    return k == count_ - 1 ? dst_ + r * width_ : rings_.data() + (k * 3 + r % 3) * width_;
  }
  void Ensure(int k, int32_t row) {
    while (done_[k] <= row) {
      const int32_t r = done_[k];
      const int32_t below = r + 1 < height_ ? r + 1 : height_ - 1;
      // The earlier stage runs at most one row ahead, so its ring still holds row r - 1.
      if (k > 0) Ensure(k - 1, below);
      stages_[k](Input(k, r), Input(k, r > 0 ? r - 1 : 0), Input(k, below), Output(k, r), width_);
      ++done_[k];
    }
  }

  const CrossRowFn* stages_;
  int count_;
  const float* src_;
  float* dst_;
  ptrdiff_t width_;
  int32_t height_;
  std::vector<float> rings_;
  std::vector<int32_t> done_;
};

}  // namespace

// Mean of the six values i-2 .. i+3, ends clamped; the running sum is kept in
// single precision in exactly this order.
void TransposedBoxBlurRow(const float* s, int32_t width, float* dstColumn, int32_t height) {
  const ptrdiff_t h = height;
  // The window for i = -1, columns -3 .. 2: three clamped values, then s[0] to s[2]. The first
  // step drops one s[0] and adds s[3].
  float sum = s[0] * 3.0f + s[0] + s[1] + s[2];
  for (int32_t i = 0; i < 3; ++i) {
    sum = sum - s[0] + s[i + 3];
    dstColumn[i * h] = sum / 6.0f;
  }
  for (int32_t i = 3; i < width - 3; ++i) {
    sum = sum - s[i - 3] + s[i + 3];
    dstColumn[i * h] = sum / 6.0f;
  }
  // Past the right end s[width - 1] enters repeatedly, while real samples still leave.
  for (int32_t i = width - 3; i < width; ++i) {
    sum = sum - s[i - 3] + s[width - 1];
    dstColumn[i * h] = sum / 6.0f;
  }
}

const FloatMapKernels& ScalarFloatMapKernels() {
  static const FloatMapKernels kernels{ScalarCrossRow<PickMax>, ScalarCrossRow<PickMin>, ScalarTransposedBoxBlur};
  return kernels;
}

void CrossFilterChain(const CrossRowFn* stages, int count, const float* src, float* dst, int32_t width,
                      int32_t height) {
  // Empty input leaves dst untouched, and count - 1 can't go negative in the ring size.
  if (count <= 0 || width <= 0 || height <= 0) return;
  ChainRunner(stages, count, src, dst, width, height).Run();
}

void MaxFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  const CrossRowFn stage = ActiveQuantKernels().floatMap->maxRow;
  CrossFilterChain(&stage, 1, src, dst, width, height);
}

void MinFilter3(const float* src, float* dst, int32_t width, int32_t height) {
  const CrossRowFn stage = ActiveQuantKernels().floatMap->minRow;
  CrossFilterChain(&stage, 1, src, dst, width, height);
}

void TransposedBoxBlur(const float* src, float* dst, int32_t width, int32_t height) {
  ActiveQuantKernels().floatMap->transposedBoxBlur(src, dst, width, height);
}

}  // namespace gifapi
